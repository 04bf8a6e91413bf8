// Runs the WebAssembly module off the page's thread. It holds the opened
// file in the module and runs the program over it when the page asks; while
// a run goes, it tells the page how far it got (at most every PROGRESS_MS),
// and it keeps nothing per entry: what the page needs of every entry (the
// offset each one is found from, its verdict) goes to the page as the run
// goes. The page cancels a run by ending this worker and starting another.
//
// Requests {id, op, file, fileId, ...}; every answer carries the id:
//   open   {pageSize}              {type: 'progress', entries, position, size, starts, rows}...
//                                  {type: 'done', result: {run, count, length, packed}}
//   rows   {from, count, start}    {type: 'done', result: {rows}}
//   test   {password, from, count} progress with verdicts [[index, verdict]...], then
//                                  {type: 'done', result: {run, verdicts (codes), ok, crc, other}}
//   view   {index, start, password}  {type: 'done', result: {run, blob, size, verdict}}
//   save   {password}              {type: 'done', result: {run, blob, counts, renamed, failed, notWritten}}
// run: {status, summary (the JSON report without its entries), text (the
// program's own output, its first and last parts), walk}. A row: {index,
// entry (its JSON report), line (its listing line)}. On start the worker
// says {type: 'ready', cp437, longestPassword}; on a failure {id, type: 'error', message}.
'use strict';
importScripts('dunar.js', 'module_run.js', 'fflate.js');

const PROGRESS_MS = 100;
const BLOCK = 1 << 23; // the file is put into the module in blocks of 8 MB
const BLOB_PART = 1 << 22; // bytes are gathered in parts of 4 MB
const LARGEST_FILE = 0x70000000; // what the module's memory holds beside its own needs
const { FLAGS } = DunarRunner;

const ready = DunarRunner.createRunner(createDunar).then((runner) => {
  postMessage({ type: 'ready', cp437: runner.cp437, longestPassword: runner.longestPassword });
  return runner;
});
let loadedId = null;

// Bytes gathered into a Blob in large parts, so that a large entry or zip
// sits in the browser's blob store, not in this worker's heap.
function blobMaker(type) {
  let parts = [];
  let pending = [];
  let pendingSize = 0;
  let size = 0;
  const seal = () => {
    if (pendingSize === 0) return;
    const joined = new Uint8Array(pendingSize);
    let at = 0;
    for (const p of pending) {
      joined.set(p, at);
      at += p.length;
    }
    parts.push(new Blob([joined]));
    pending = [];
    pendingSize = 0;
  };
  return {
    add(bytes) {
      pending.push(bytes.slice());
      pendingSize += bytes.length;
      size += bytes.length;
      if (pendingSize >= BLOB_PART) seal();
    },
    get size() { return size; },
    blob() {
      seal();
      return new Blob(parts, { type });
    },
  };
}

function load(runner, request) {
  if (loadedId === request.fileId) return;
  loadedId = null;
  const file = request.file;
  if (file.size > LARGEST_FILE) throw new Error(`${file.name} is too large for the page (${file.size} bytes; it takes up to ${LARGEST_FILE})`);
  const room = runner.open(file.name, file.size);
  const reader = new FileReaderSync();
  let last = performance.now();
  for (let at = 0; at < file.size; at += BLOCK) {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(at, Math.min(at + BLOCK, file.size))));
    runner.module.HEAPU8.set(bytes, room + at);
    if (performance.now() - last >= PROGRESS_MS) {
      last = performance.now();
      postMessage({ id: request.id, type: 'progress', reading: at + bytes.length, size: file.size });
    }
  }
  loadedId = request.fileId;
}

// The handlers every full run shares: progress, the end, the report's head.
function tracker(runner, request, extra) {
  const state = { entries: 0, position: 0, head: '', summary: null, text: '', walk: null, last: performance.now() };
  state.tick = (force) => {
    const now = performance.now();
    if (!force && now - state.last < PROGRESS_MS) return;
    state.last = now;
    postMessage({ id: request.id, type: 'progress', entries: state.entries, position: state.position, size: request.file.size, ...extra() });
  };
  state.handlers = {
    head: (json) => { state.head = json; },
    progress: (position) => {
      state.position = position;
      state.tick(false);
    },
    end: (status, json, text, walk) => {
      state.summary = JSON.parse(state.head + json);
      state.text = text;
      state.walk = walk;
    },
  };
  state.result = (outcome) => ({ status: outcome.status, summary: state.summary, text: state.text, walk: state.walk, stopped: outcome.stopped });
  return state;
}

const parseEntry = (runner, at, n) => JSON.parse(runner.text(at, n).replace(/^[\s,]+/, ''));

// The page's arguments: an option letter with the password after G.
function option(letter, password) {
  if (letter === '') return password ? ['-G' + password] : [];
  return ['-' + letter + (password ? 'G' + password : '')];
}

function open(runner, request) {
  let starts = [];
  let rows = [];
  const sent = () => {
    const out = { starts: Uint32Array.from(starts), rows };
    starts = [];
    rows = [];
    return out;
  };
  const t = tracker(runner, request, sent);
  let length = 0;
  let packed = 0;
  t.handlers.head = (json, start) => {
    t.head = json;
    starts.push(start);
  };
  t.handlers.entry = (index, resume, entryLength, entryPacked, verdict, at, n, line, lineLength) => {
    t.entries = index + 1;
    t.position = resume;
    starts.push(resume);
    length += entryLength;
    packed += entryPacked;
    if (index < request.pageSize) rows.push({ index, entry: parseEntry(runner, at, n), line: runner.text(line, lineLength) });
    t.tick(false);
  };
  const outcome = runner.run(['-V'], { first: 0, count: request.pageSize }, t.handlers);
  t.tick(true);
  return { run: t.result(outcome), count: t.entries, length, packed };
}

function rows(runner, request) {
  const found = [];
  const handlers = {
    entry: (index, resume, l, p, verdict, at, n, line, lineLength) => {
      if (n > 0) found.push({ index: request.from + index - first, entry: parseEntry(runner, at, n), line: runner.text(line, lineLength) });
    },
  };
  let first = 0;
  const outcome = runner.run(['-V'], { window: request.start, first: 0, count: request.count, flags: FLAGS.stopAfterRange }, handlers);
  if (outcome.refused) {
    // The window begins no archive (bytes between entries): the whole walk.
    first = request.from;
    runner.run(['-V'], { first, count: request.count, flags: FLAGS.stopAfterRange }, handlers);
  }
  return { rows: found };
}

function test(runner, request) {
  let batch = [];
  let verdicts = new Uint8Array(1024);
  const counts = { ok: 0, crc: 0, other: 0 };
  const t = tracker(runner, request, () => {
    const out = { verdicts: batch };
    batch = [];
    return out;
  });
  t.handlers.entry = (index, resume, l, p, verdict) => {
    t.entries = index + 1;
    t.position = resume;
    if (index >= verdicts.length) {
      const grown = new Uint8Array(verdicts.length * 2);
      grown.set(verdicts);
      verdicts = grown;
    }
    verdicts[index] = DunarRunner.VERDICTS.indexOf(verdict);
    if (verdict === 'ok') ++counts.ok;
    else if (verdict === 'crc') ++counts.crc;
    else ++counts.other;
    if (index >= request.from && index < request.from + request.count) batch.push([index, verdict]);
    t.tick(false);
  };
  const outcome = runner.run(option('T', request.password), { count: 0 }, t.handlers);
  t.tick(true);
  return { run: t.result(outcome), verdicts: verdicts.slice(0, t.entries), ...counts };
}

function view(runner, request) {
  const bytes = blobMaker('application/octet-stream');
  let verdict = null;
  const t = tracker(runner, request, () => ({ decoded: bytes.size }));
  t.handlers.output = (chunk) => bytes.add(chunk);
  t.handlers.entry = (index, resume, l, p, v) => { verdict = v; };
  const args = ['-Q', ...option('C', request.password)];
  let outcome = runner.run(args, { window: request.start, first: 0, count: 1, flags: FLAGS.entryOutput | FLAGS.stopAfterRange }, t.handlers);
  if (outcome.refused) {
    outcome = runner.run(args, { first: request.index, count: 1, flags: FLAGS.entryOutput | FLAGS.stopAfterRange }, t.handlers);
  }
  return { run: t.result(outcome), blob: bytes.blob(), size: bytes.size, verdict };
}

// A packed date and time as local time, as the executable dates extracted
// files (impossible fields roll over); a zip holds 1980 to 2099.
function packedToDate(date, time) {
  const d = new Date(1980 + (date >> 9), ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  if (d.getFullYear() < 1980) return new Date(1980, 0, 1, 0, 0, 0);
  if (d.getFullYear() > 2099) return new Date(2099, 11, 31, 23, 59, 58);
  return d;
}

// A name not yet in the zip: "README.TXT", then "README (2).TXT" and on.
// Names that differ only in case count as one, as they do on the systems
// most zips are opened on.
function distinctName(name, used) {
  let candidate = name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  for (let n = 2; used.has(candidate.toUpperCase()); ++n) candidate = `${stem} (${n})${ext}`;
  used.add(candidate.toUpperCase());
  return candidate;
}

const LISTED = 20; // names listed in the status line at most

function save(runner, request) {
  const zipped = blobMaker('application/zip');
  const zip = new fflate.Zip((error, chunk) => {
    if (error) throw error;
    zipped.add(chunk);
  });
  const used = new Set();
  const renamed = [];
  const failed = [];
  const notWritten = [];
  const counts = { files: 0, renamed: 0, failed: 0, notWritten: 0 };
  const t = tracker(runner, request, () => ({ zipped: zipped.size }));
  t.handlers.file = (name, bytes, date, time, verdict) => {
    const inZip = distinctName(name, used);
    if (inZip !== name && counts.renamed++ < LISTED) renamed.push([name, inZip]);
    const file = new fflate.ZipDeflate(inZip, { level: 6 });
    file.mtime = packedToDate(date, time);
    if (verdict === 'crc') {
      file.comment = 'fails CRC check';
      if (counts.failed++ < LISTED) failed.push(inZip);
    }
    zip.add(file);
    file.push(bytes, true);
    ++counts.files;
  };
  t.handlers.entry = (index, resume, l, p, verdict, at, n) => {
    t.entries = index + 1;
    t.position = resume;
    if (verdict !== 'ok' && verdict !== 'crc' && counts.notWritten++ < LISTED) notWritten.push([index, verdict]);
    t.tick(false);
  };
  const outcome = runner.run(option('', request.password), { count: 0, flags: FLAGS.files }, t.handlers);
  zip.end();
  return { run: t.result(outcome), blob: zipped.blob(), renamed, failed, notWritten, counts };
}

const OPS = { open, rows, test, view, save };

onmessage = async (event) => {
  const request = event.data;
  try {
    const runner = await ready;
    load(runner, request);
    const result = OPS[request.op](runner, request);
    result.memory = runner.memory();
    const transfer = result.verdicts ? [result.verdicts.buffer] : [];
    postMessage({ id: request.id, type: 'done', result }, transfer);
  } catch (e) {
    postMessage({ id: request.id, type: 'error', message: String(e && e.message ? e.message : e) });
  }
};

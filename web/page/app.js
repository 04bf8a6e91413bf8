// The page: a thin shell around the program. Every figure, verdict, message
// and byte shown comes from a run of the program's own logic (worker.js runs
// it); this file only moves bytes in and out and draws what a run reports.
//
// Runs, with the program's own command line:
//   open        -V                  the entries, each with the offset it is
//                                   found from, its report and listing line
//   a page      -V from an offset   the report of the entries in view
//   Test all    -T[G...]            a verdict per entry
//   an entry    -Q -C[G...] from its offset, the first entry only: its bytes
//   Save all    [-G...]             every entry written, into a zip
//
// An entry is always named by its position in the walk, never by a pattern:
// duplicate names, case variants and names with ? or * each give their own
// bytes. The page keeps 5 bytes per entry (its offset and verdict) and the
// rows of one page of the table; the viewer shows a large entry a part at a
// time, and the bytes themselves sit in a Blob.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);

  const PAGE = 100; // rows per page of the table
  const ROWS_AT_ONCE = 25; // rows drawn between two frames
  const SLOW_MS = 250; // a run longer than this shows its progress
  const TEXT_PART = 1 << 16; // the viewer shows text 64 KB at a time
  const HEX_PART = 1 << 14; // and hex 16 KB at a time (1,024 lines)
  const VERDICT_CODES = ['listed', 'ok', 'crc', 'unknown-method', 'invalid-tree', 'not-created', 'kept', 'skipped', 'damaged'];

  // --- texts ---------------------------------------------------------------
  const VERDICTS = {
    ok: 'Ok',
    crc: 'fails CRC check',
    'unknown-method': 'unknown method',
    'invalid-tree': 'invalid decode tree',
    'not-created': 'not created',
    kept: 'kept',
    skipped: 'skipped',
    damaged: 'damaged (cut off)',
  };
  const STATUSES = {
    0: 'all well',
    1: 'an entry failed, or nothing was found',
    3: 'program file not found',
    5: 'damaged archive',
    7: 'disk full',
  };
  const number = (n) => n.toLocaleString('en-US');
  const statusText = (status, notArchive) =>
    `exit status ${status}` + (notArchive ? '' : status in STATUSES ? ` (${STATUSES[status]})` : '');
  const plural = (n, word) => `${number(n)} ${n === 1 ? word : word === 'entry' ? 'entries' : word + 's'}`;
  const megabytes = (n) => (n < 1e6 ? `${number(Math.round(n / 1e3))} kB` : `${(n / 1e6).toFixed(1)} MB`);

  // --- the worker ----------------------------------------------------------
  // One run at a time. Cancel ends the worker and starts a fresh one, which
  // takes the file again at its next run.
  class Cancelled extends Error {}
  let worker = null;
  let current = null; // {id, resolve, reject, progress}
  let nextId = 1;
  let cp437 = null;
  let longestPassword = 63;
  let readyWaiters = [];

  function startWorker() {
    worker = new Worker('worker.js');
    worker.onmessage = (event) => {
      const answer = event.data;
      if (answer.type === 'ready') {
        cp437 = answer.cp437;
        longestPassword = answer.longestPassword;
        readyWaiters.forEach((w) => w());
        readyWaiters = [];
        return;
      }
      if (!current || answer.id !== current.id) return;
      if (answer.type === 'progress') {
        current.progress(answer);
        return;
      }
      const done = current;
      current = null;
      if (answer.result && answer.result.memory) document.body.dataset.moduleMemory = answer.result.memory;
      if (answer.type === 'error') done.reject(new Error(answer.message));
      else done.resolve(answer.result);
    };
  }
  startWorker();
  const tableReady = () => (cp437 ? Promise.resolve() : new Promise((r) => readyWaiters.push(r)));

  function ask(op, fields, progress = () => {}) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      current = { id, resolve, reject, progress };
      worker.postMessage({ id, op, file: opened.file, fileId: opened.fileId, ...fields });
    });
  }

  function cancelRun() {
    if (!current) return;
    const stopped = current;
    current = null;
    worker.terminate();
    startWorker();
    stopped.reject(new Cancelled('cancelled'));
  }

  // --- progress ------------------------------------------------------------
  let busy = false;
  let progressTimer = 0;

  function setBusy(on, what = '') {
    busy = on;
    for (const id of ['test-all', 'save-all', 'save-one', 'prev-page', 'next-page', 'page-number']) $(id).disabled = on;
    document.body.setAttribute('aria-busy', on ? 'true' : 'false');
    clearTimeout(progressTimer);
    if (on) {
      $('progress-text').textContent = what;
      $('progress-bar').removeAttribute('value');
      progressTimer = setTimeout(() => { $('progress').hidden = false; }, SLOW_MS);
    } else {
      $('progress').hidden = true;
      updatePager();
    }
  }

  function showProgress(what, m) {
    const parts = [what];
    if (m.reading !== undefined) parts[0] = 'Reading the file';
    if (m.entries !== undefined) parts.push(plural(m.entries, 'entry'));
    const at = m.reading !== undefined ? m.reading : m.position;
    if (at !== undefined && m.size) {
      parts.push(`${megabytes(at)} of ${megabytes(m.size)}`);
      $('progress-bar').max = m.size;
      $('progress-bar').value = at;
    }
    if (m.decoded !== undefined) parts.push(`${megabytes(m.decoded)} decoded`);
    if (m.zipped !== undefined) parts.push(`zip ${megabytes(m.zipped)}`);
    $('progress-text').textContent = parts.join(' · ');
  }

  // --- state ---------------------------------------------------------------
  let fileCount = 0;
  // The opened file: what the page keeps of it.
  let opened = null; // {file, fileId, count, starts, startCount, verdicts, totals, pageFrom, rows}
  let viewing = null; // {index, name, blob, size, text, shown, carry, reading}

  function grow(array, needed, Type) {
    if (needed <= array.length) return array;
    const bigger = new Type(Math.max(needed, array.length * 2));
    bigger.set(array);
    return bigger;
  }

  function addStarts(starts) {
    const have = opened.startCount;
    opened.starts = grow(opened.starts, have + starts.length, Uint32Array);
    opened.starts.set(starts, have);
    opened.startCount += starts.length;
  }

  function setMessage(text) { $('message').textContent = text; }
  function setHint(text, target) {
    $('hint').textContent = text;
    document.querySelectorAll('.pointed').forEach((e) => e.classList.remove('pointed'));
    if (target) $(target).classList.add('pointed');
  }

  // What the page says about a run besides its figures.
  function explain(run, extra = {}) {
    const s = run.summary;
    setMessage(s && s.message ? 'DUNAR: ' + s.message : '');
    $('program-text').textContent = run.text.replace(/\r\n?/g, '\n');
    const notArchive = run.status === 5 && run.walk && !run.walk.recognised && run.walk.headersRead === 0;
    if (notArchive) {
      setHint(`${opened.file.name} is not an ARC archive: no archive was found in it, so there is nothing to list.`);
    } else if (run.walk && !run.walk.walked && run.status !== 0) {
      const pw = $('password').value;
      const reason = [...pw].length > longestPassword
        ? `the password is ${[...pw].length} characters long, and the program takes at most ${longestPassword}`
        : 'it did not take the command line (its usage text is under “The program\'s own output”)';
      setHint(`The program refused to run: ${reason}.`, [...pw].length > longestPassword ? 'password' : null);
    } else if (extra.crc > 0 && extra.ok === 0 && !extra.password) {
      setHint('Every entry fails its CRC check: the archive may be garbled. Type its password in the Password field and test again.', 'password');
    } else {
      setHint('');
    }
    return notArchive;
  }

  function showStatus(summary, run, notArchive) {
    const verdict = notArchive ? 'not an ARC archive' : '';
    $('status').textContent = [summary, verdict, statusText(run.status, notArchive)].filter(Boolean).join(' · ');
  }

  // --- the table -------------------------------------------------------------
  function cell(tr, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    tr.appendChild(td);
    return td;
  }

  // The listing line has fixed columns: ratio, date and time are taken from
  // it as the program computed them. Line: name 13, size 11, method 8,
  // packed 11, a blank, ratio 3, a blank, date 10, time 10, CRC 6, CR LF.
  function figures(line) {
    if (!line || !line.endsWith('\r\n')) return { ratio: '', date: '', time: '' };
    return { ratio: line.slice(44, 47).trim(), date: line.slice(50, 58), time: line.slice(60, 68) };
  }

  function verdictOf(index) {
    if (!opened.verdicts || index >= opened.verdicts.length) return null;
    const v = VERDICT_CODES[opened.verdicts[index]];
    return v === 'listed' ? null : v;
  }

  function setVerdictCell(td, verdict) {
    td.textContent = verdict ? VERDICTS[verdict] || verdict : '';
    td.className = 'verdict' + (verdict ? (verdict === 'ok' ? ' ok' : ' bad') : '');
  }

  function rowFor(row) {
    const { index, entry, line } = row;
    const fig = figures(line);
    const tr = document.createElement('tr');
    tr.dataset.index = index;
    const name = document.createElement('td');
    name.className = 'name';
    // Shown under the name where the other columns do not fit (narrow screens).
    name.dataset.fold = [entry.methodName, `${number(entry.packedSize)} packed`, fig.ratio, fig.date.replace(/-/g, '\u2011'), fig.time, entry.crc].filter(Boolean).join(' · ');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = entry.name;
    button.title = `Show entry ${index + 1}, ${entry.name}`;
    name.appendChild(button);
    tr.appendChild(name);
    cell(tr, String(entry.length), 'num');
    cell(tr, entry.methodName, 'more');
    cell(tr, String(entry.packedSize), 'num more');
    cell(tr, fig.ratio, 'num more');
    cell(tr, fig.date, 'mono more');
    cell(tr, fig.time, 'mono more');
    cell(tr, entry.crc, 'mono more');
    setVerdictCell(cell(tr, '', 'verdict'), verdictOf(index));
    if (viewing && viewing.index === index) tr.classList.add('selected');
    return tr;
  }

  // Rows are drawn a few at a time, so that the page never stalls on a
  // table; drawn() waits until all are in.
  let toDraw = [];
  let drawing = null;
  function appendRows(rows) {
    for (const row of rows) {
      if (row.index >= opened.pageFrom && row.index < opened.pageFrom + PAGE) toDraw.push(row);
    }
    if (!drawing && toDraw.length) drawing = new Promise((resolve) => setTimeout(() => drawSome(resolve), 0));
  }

  function drawSome(resolve) {
    const body = document.querySelector('#entries tbody');
    const fragment = document.createDocumentFragment();
    for (const row of toDraw.splice(0, ROWS_AT_ONCE)) {
      opened.rows.push(row);
      fragment.appendChild(rowFor(row));
    }
    body.appendChild(fragment);
    if (toDraw.length) {
      requestAnimationFrame(() => setTimeout(() => drawSome(resolve), 0));
    } else {
      drawing = null;
      resolve();
    }
  }

  const drawn = () => drawing || Promise.resolve();

  function clearRows() {
    document.querySelector('#entries tbody').textContent = '';
    toDraw = [];
    if (opened) opened.rows = [];
  }

  function drawTotals() {
    const foot = document.querySelector('#entries tfoot');
    foot.textContent = '';
    const t = opened.totals;
    if (!t) return;
    const tr = document.createElement('tr');
    cell(tr, plural(opened.count, 'entry'));
    cell(tr, String(t.length), 'num');
    cell(tr, '', 'more');
    cell(tr, String(t.packed), 'num more');
    cell(tr, t.ratio, 'num more');
    for (let k = 0; k < 3; ++k) cell(tr, '', 'more');
    cell(tr, '', 'verdict');
    foot.appendChild(tr);
  }

  // The totals line of the program's listing, where its run reached it: the
  // line after the dashes that follow the entries.
  function totalsRatio(text) {
    const dashes = text.lastIndexOf('\r\n----  ');
    if (dashes < 0) return null;
    const begin = text.indexOf('\r\n', dashes + 2) + 2;
    const end = text.indexOf('\r\n', begin);
    if (begin < 2 || end < 0) return null;
    return text.slice(begin, end).slice(44, 47).trim();
  }

  function updatePager() {
    const pager = $('pager');
    if (!opened || opened.count <= PAGE) {
      pager.hidden = true;
      return;
    }
    pager.hidden = false;
    const pages = Math.ceil(opened.count / PAGE);
    const page = Math.floor(opened.pageFrom / PAGE) + 1;
    $('page-number').max = pages;
    $('page-number').value = page;
    $('page-count').textContent = `of ${number(pages)}`;
    $('page-range').textContent = `entries ${number(opened.pageFrom + 1)}–${number(Math.min(opened.pageFrom + PAGE, opened.count))} of ${number(opened.count)}`;
    $('prev-page').disabled = busy || page <= 1;
    $('next-page').disabled = busy || page >= pages;
    $('page-number').disabled = busy;
  }

  async function showPage(page) {
    if (busy || !opened) return;
    const pages = Math.ceil(opened.count / PAGE);
    page = Math.min(Math.max(1, page | 0), pages);
    const from = (page - 1) * PAGE;
    await perform('Reading the entries', async (current) => {
      const result = await ask('rows', { from, count: Math.min(PAGE, opened.count - from), start: opened.starts[from] }, (m) => showProgress('Reading the entries', m));
      if (!current()) return;
      opened.pageFrom = from;
      clearRows();
      appendRows(result.rows);
      await drawn();
      document.querySelector('.table-wrap').scrollTop = 0;
    });
  }

  // One operation at a time: a newer one (a file chosen during a run) takes
  // over the page, and what the older one still does when it ends is not
  // shown.
  let operation = 0;
  async function perform(what, body) {
    const mine = ++operation;
    setBusy(true, what);
    try {
      await body(() => mine === operation);
    } catch (e) {
      if (mine === operation) failed(e);
    } finally {
      if (mine === operation) setBusy(false);
    }
  }

  function failed(e) {
    if (e instanceof Cancelled) {
      $('status').textContent = 'Cancelled.';
      return;
    }
    setMessage('The page failed: ' + e.message);
  }

  // --- opening -----------------------------------------------------------------
  async function openFile(file) {
    if (!file) return;
    cancelRun();
    closeView();
    opened = {
      file, fileId: ++fileCount, count: 0, starts: new Uint32Array(1024), startCount: 0, verdicts: null,
      totals: null, pageFrom: 0, rows: [],
    };
    clearRows();
    drawTotals();
    $('file-name').textContent = file.name;
    $('comment').textContent = '';
    setMessage('');
    setHint('');
    $('program-text').textContent = '';
    $('archive').hidden = false;
    $('status').textContent = 'Opening…';
    const mine = opened;
    await perform('Opening', async (current) => {
      try {
        const result = await ask('open', { pageSize: PAGE }, (m) => {
          if (m.starts) addStarts(m.starts);
          if (m.rows) appendRows(m.rows);
          if (m.entries !== undefined) opened.count = m.entries;
          showProgress('Listing', m);
        });
        await drawn();
        if (!current()) return;
        const run = result.run;
        opened.count = result.count;
        const ratio = totalsRatio(run.text);
        opened.totals = ratio === null ? null : { length: result.length, packed: result.packed, ratio };
        drawTotals();
        $('comment').textContent = (run.summary && run.summary.comment) || '';
        const notArchive = explain(run);
        showStatus(plural(result.count, 'entry'), run, notArchive);
      } catch (e) {
        if (!(e instanceof Cancelled) || !current()) throw e;
        await drawn();
        $('status').textContent = `Opening cancelled: ${plural(mine.count, 'entry')} listed so far.`;
      }
    });
  }

  // --- testing -----------------------------------------------------------------
  async function testAll() {
    if (busy || !opened) return;
    const password = $('password').value;
    await perform('Testing', async (current) => {
      $('status').textContent = 'Testing…';
      opened.verdicts = null;
      for (const tr of document.querySelectorAll('#entries tbody tr')) setVerdictCell(tr.querySelector('td.verdict'), null);
      const rowOf = (index) => document.querySelector(`#entries tbody tr[data-index="${index}"]`);
      const result = await ask('test', { password, from: opened.pageFrom, count: PAGE }, (m) => {
        for (const [index, verdict] of m.verdicts || []) {
          const tr = rowOf(index);
          if (tr) setVerdictCell(tr.querySelector('td.verdict'), verdict);
        }
        showProgress('Testing', m);
      });
      if (!current()) return;
      opened.verdicts = result.verdicts;
      for (const tr of document.querySelectorAll('#entries tbody tr')) setVerdictCell(tr.querySelector('td.verdict'), verdictOf(Number(tr.dataset.index)));
      const tested = result.ok + result.crc + result.other;
      const notArchive = explain(result.run, { ok: result.ok, crc: result.crc, password });
      showStatus(`tested ${plural(tested, 'entry')}: ${number(result.ok)} Ok, ${number(tested - result.ok)} failed`, result.run, notArchive);
    });
  }

  // --- viewing -------------------------------------------------------------------
  // Text: no NUL and few other control bytes (tab, line ends, form feed,
  // Ctrl-Z and Esc are at home in a PC text file).
  function looksLikeText(sample) {
    let odd = 0;
    for (const b of sample) {
      if (b === 0) return false;
      if (b < 0x20 && b !== 9 && b !== 10 && b !== 12 && b !== 13 && b !== 0x1a && b !== 0x1b) ++odd;
    }
    return odd * 100 <= sample.length;
  }

  // Code page 437 as Unicode, line ends as the page shows them; a CR at the
  // end of a part waits for the next.
  function textOf(bytes, last) {
    let out = '';
    const n = bytes.length;
    let i = 0;
    if (viewing.carry) {
      out = '\n';
      if (n > 0 && bytes[0] === 10) i = 1;
      viewing.carry = '';
    }
    for (; i < n; ++i) {
      const b = bytes[i];
      if (b === 13) {
        if (i + 1 < n) {
          out += '\n';
          if (bytes[i + 1] === 10) ++i;
        } else if (last) {
          out += '\n';
        } else {
          viewing.carry = '\r';
        }
      } else {
        out += cp437[b];
      }
    }
    return out;
  }

  function hexOf(bytes, offset) {
    const lines = [];
    for (let at = 0; at < bytes.length; at += 16) {
      const row = bytes.subarray(at, Math.min(at + 16, bytes.length));
      let hex = '';
      let chars = '';
      for (let k = 0; k < 16; ++k) {
        if (k < row.length) {
          hex += row[k].toString(16).toUpperCase().padStart(2, '0') + (k === 7 ? '  ' : ' ');
          chars += row[k] >= 0x20 && row[k] < 0x7f ? String.fromCharCode(row[k]) : '.';
        } else {
          hex += k === 7 ? '    ' : '   ';
        }
      }
      lines.push((offset + at).toString(16).toUpperCase().padStart(8, '0') + '  ' + hex + ' ' + chars);
    }
    return lines.join('\n');
  }

  // Shows the next part of the entry; more follow as the reader scrolls.
  async function showMore() {
    const v = viewing;
    if (!v || v.reading || v.shown >= v.size) return;
    v.reading = true;
    const part = v.text ? TEXT_PART : HEX_PART;
    const end = Math.min(v.shown + part, v.size);
    const bytes = new Uint8Array(await v.blob.slice(v.shown, end).arrayBuffer());
    if (viewing !== v) return;
    const last = end >= v.size;
    // Each part is a block of its own (the browser lays out only the new
    // one), ending at a line end where it has one: a text part's last
    // unfinished line waits for the next part.
    let shown = v.text ? v.rest + textOf(bytes, last) : hexOf(bytes, v.shown) + (last ? '' : '\n');
    v.rest = '';
    if (v.text && !last) {
      const cut = shown.lastIndexOf('\n') + 1;
      if (cut > 0) {
        v.rest = shown.slice(cut);
        shown = shown.slice(0, cut);
      }
    }
    const block = document.createElement('div');
    block.textContent = shown;
    $('view').appendChild(block);
    v.shown = end;
    v.reading = false;
    $('view-more').hidden = last;
    if (!last) $('view-more').textContent = `${megabytes(v.size - end)} more: scroll on`;
    fillView();
  }

  // Keeps a screen or two beyond the visible part ready.
  function fillView() {
    const view = $('view');
    if (viewing && !viewing.reading && viewing.shown < viewing.size && view.scrollTop + 3 * view.clientHeight >= view.scrollHeight) showMore();
  }

  async function showEntry(index) {
    if (busy || !opened) return;
    const row = opened.rows.find((r) => r.index === index);
    if (!row) return;
    closeView();
    for (const tr of document.querySelectorAll('#entries tbody tr')) tr.classList.toggle('selected', Number(tr.dataset.index) === index);
    $('viewer').hidden = false;
    $('view-name').textContent = row.entry.name;
    $('view-note').textContent = 'decoding…';
    const mine = { index, name: row.entry.name };
    viewing = mine;
    await perform('Decoding', async (current) => {
      try {
        await tableReady();
        const result = await ask('view', { index, start: opened.starts[index], password: $('password').value }, (m) => showProgress('Decoding', m));
        if (viewing !== mine || !current()) return;
        const sample = new Uint8Array(await result.blob.slice(0, 65536).arrayBuffer());
        Object.assign(mine, { blob: result.blob, size: result.size, text: looksLikeText(sample), shown: 0, carry: '', rest: '', reading: false });
        const verdict = result.verdict && result.verdict !== 'ok' ? ' · ' + (VERDICTS[result.verdict] || result.verdict) : '';
        $('view-note').textContent = `${plural(result.size, 'byte')}, ${mine.text ? 'text' : 'hex'}${verdict}`;
        $('view').className = mine.text ? 'text' : 'hex';
        if (!result.verdict && result.run.summary && result.run.summary.message) setMessage('DUNAR: ' + result.run.summary.message);
        await showMore();
        $('view').scrollTop = 0;
        $('view').focus({ preventScroll: true });
        $('viewer').scrollIntoView({ block: 'nearest' });
      } catch (e) {
        if (viewing === mine && current()) $('view-note').textContent = e instanceof Cancelled ? 'cancelled' : 'The page failed: ' + e.message;
      }
    });
  }

  function closeView() {
    viewing = null;
    $('viewer').hidden = true;
    $('view').textContent = '';
    $('view-more').hidden = true;
    for (const tr of document.querySelectorAll('#entries tbody tr.selected')) tr.classList.remove('selected');
  }

  // --- saving ----------------------------------------------------------------------
  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  const listed = (names, count) => names.join(', ') + (count > names.length ? ` and ${number(count - names.length)} more` : '');

  async function saveAll() {
    if (busy || !opened) return;
    const password = $('password').value;
    await perform('Saving', async (current) => {
      $('status').textContent = 'Extracting…';
      const result = await ask('save', { password }, (m) => showProgress('Saving', m));
      if (!current()) return;
      const c = result.counts;
      download(result.blob, opened.file.name.replace(/\.[^.]*$/, '') + '.zip');
      const notes = [`saved ${plural(c.files, 'file')} as a zip`];
      if (c.renamed) notes.push(`${plural(c.renamed, 'entry')} sharing a name saved as ${listed(result.renamed.map(([a, b]) => `${b} (${a})`), c.renamed)}`);
      if (c.failed) notes.push(`${plural(c.failed, 'file')} failing the CRC check saved and marked: ${listed(result.failed, c.failed)}`);
      if (c.notWritten) notes.push(`${plural(c.notWritten, 'entry')} not written (${listed(result.notWritten.map(([i, v]) => `entry ${i + 1}: ${VERDICTS[v] || v}`), c.notWritten)})`);
      const notArchive = explain(result.run, { ok: c.files - c.failed, crc: c.failed, password });
      showStatus(notes.join('; '), result.run, notArchive);
    });
  }

  function saveOne() {
    if (!viewing || !viewing.blob) return;
    download(viewing.blob, viewing.name);
  }

  // --- wiring ------------------------------------------------------------------------
  $('file').addEventListener('change', (event) => {
    openFile(event.target.files[0]);
    event.target.value = '';
  });
  $('test-all').addEventListener('click', testAll);
  $('save-all').addEventListener('click', saveAll);
  $('save-one').addEventListener('click', saveOne);
  $('close-view').addEventListener('click', closeView);
  $('cancel').addEventListener('click', cancelRun);
  $('prev-page').addEventListener('click', () => showPage(Math.floor(opened.pageFrom / PAGE)));
  $('next-page').addEventListener('click', () => showPage(Math.floor(opened.pageFrom / PAGE) + 2));
  $('page-number').addEventListener('change', (event) => showPage(Number(event.target.value)));
  $('view').addEventListener('scroll', fillView, { passive: true });
  $('password').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') testAll();
  });
  $('password').addEventListener('input', () => $('password').classList.remove('pointed'));
  document.querySelector('#entries tbody').addEventListener('click', (event) => {
    const tr = event.target.closest('tr');
    if (tr && (event.target.tagName === 'BUTTON' || event.target.tagName === 'TD' || event.target === tr)) showEntry(Number(tr.dataset.index));
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !$('viewer').hidden) closeView();
  });

  let dragDepth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    if (++dragDepth === 1) document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => {
    if (--dragDepth === 0) document.body.classList.remove('dragging');
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    const file = event.dataTransfer.files[0];
    if (file) openFile(file);
  });
})();

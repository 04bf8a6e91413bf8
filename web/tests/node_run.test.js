// The module under Node (web/dunar_node.js), as the benchmark runs it: the
// browser's system without a browser. Here: entries named like MS-DOS
// devices are ordinary files, and only the program's own use of the null
// device (test mode, the quiet switch) discards; the run-length stage of the
// module's own build decodes as the executable's.
//
//   node --test web/tests/    (after the wasm build; .ci/web.sh)
'use strict';
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const S = require('./support');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dunar-node-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

// Runs the module on a file of work; {status, stdout, stderr} as text.
function nodeRun(args) {
  const r = spawnSync(process.execPath, ['--no-experimental-fetch', path.join(S.root, 'web', 'dunar_node.js'), ...args],
    { cwd: work, input: '', maxBuffer: 1 << 26 });
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout.toString('latin1'), stderr: r.stderr.toString('utf8') };
}

const when = { date: S.packDate(1994, 6, 30), time: S.packTime(13, 45, 10) };

// Writes the entries as a bare archive of work and tests it: every entry Ok,
// standard output as the executable's, and the same when the file is read
// whole into the module first, as the page reads it.
function testsAsTheExecutable(name, entries) {
  fs.writeFileSync(path.join(work, name), S.bareArchive(entries));
  const r = nodeRun([name, '-T']);
  assert.equal(r.status, 0, r.stdout);
  assert.equal((r.stdout.match(/Ok/g) || []).length, entries.length, r.stdout);
  assert.equal(r.stdout, S.native([name, '-T'], work).stdout.toString('latin1'));
  assert.equal(nodeRun(['--copy', name, '-T']).stdout, r.stdout);
}
// Each a different size, so that each file shows it got its own bytes.
const DEVICES = ['NUL', 'nul.txt', 'CON', 'PRN.DAT', 'AUX', 'COM1', 'LPT1.DOC', 'CLOCK$'].map((name, i) => ({
  name, bytes: Buffer.from(`${name} holds ${'x'.repeat(i)} these bytes.\r\n`),
}));
fs.writeFileSync(path.join(work, 'DEVICES.ARC'),
  S.bareArchive(DEVICES.map((e) => S.storedEntry(Buffer.from(e.name), e.bytes, when))));

// The lines dunar_node.js gives the files a run created.
const createdLines = DEVICES.map((e) => `${e.name} ${e.bytes.length} ${when.date} ${when.time}\n`).join('');

test('entries named like devices are files with their own bytes', () => {
  const r = nodeRun(['DEVICES.ARC']);
  assert.equal(r.status, 0, r.stdout);
  assert.equal(r.stderr, createdLines);

  const json = JSON.parse(nodeRun(['--json', 'DEVICES.ARC']).stdout);
  assert.deepEqual(json.entries.map((e) => [e.name, e.verdict, e.output]), DEVICES.map((e) => [e.name, 'ok', e.name]));
});

test('test mode and the quiet switch still use the null device: no file', () => {
  for (const args of [['DEVICES.ARC', '-T'], ['DEVICES.ARC', '-Q'], ['DEVICES.ARC', '-Q', '-T']]) {
    const r = nodeRun(args);
    assert.equal(r.status, 0, `${args}: ${r.stdout}`);
    const quiet = args.includes('-Q');
    if (quiet) assert.doesNotMatch(r.stdout, /Testing|Extracting|Unstoring/, `${args}`);
    if (!quiet) assert.equal((r.stdout.match(/Ok/g) || []).length, DEVICES.length, `${args}`);
    assert.equal(r.stderr, args.includes('-T') ? '' : createdLines, `${args}`);
  }
});

// Run-length data whose markers fall at every place of a 16-byte block and
// near every flush of the output buffer: each entry starts the pattern at
// another offset, so the stretches between markers meet the buffer's limit
// at different places.
test('packed entries: markers at every place of a block, runs and long stretches, as the executable decodes them', () => {
  const entries = [];
  let seed = 1;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 16;
  for (let shift = 0; shift < 16; ++shift) {
    const plain = [];
    for (let i = 0; i < shift; ++i) plain.push(0x41 + i);
    for (let k = 0; k < 48; ++k) {
      for (let i = 0; i < k; ++i) plain.push(0x61 + (i % 26));
      plain.push(0x90);
      for (let i = 3 + (k % 5); i > 0; --i) plain.push(k % 3 === 0 ? 0x90 : 0x20);
    }
    for (let i = 0; i < 20000; ++i) plain.push(0x30 + (i % 10));
    while (plain.length < 40000) {
      const r = next() % 100;
      if (r < 10) plain.push(0x90);
      else if (r < 15) for (let n = next() % 300; n > 0; --n) plain.push(0x2a);
      else for (let n = next() % 40; n > 0; --n) plain.push(0x41 + (next() % 26));
    }
    entries.push(S.packedEntry(Buffer.from(`RLE${shift}.TXT`), Buffer.from(plain), when));
  }
  testsAsTheExecutable('PACKED.ARC', entries);
});

// A file of several megabytes: entries that cross the stretches the module
// reads ahead from the host, each tested as the executable tests it.
test('a file of several megabytes, read ahead in stretches: every entry as the executable tests it', () => {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
  const entries = [700001, (1 << 20) + 3, 333333, 1500000].map((size, i) => {
    const bytes = Buffer.alloc(size);
    for (let k = 0; k < size; ++k) bytes[k] = next();
    return S.storedEntry(Buffer.from(`BIG${i}.BIN`), bytes, when);
  });
  testsAsTheExecutable('BIG.ARC', entries);
});

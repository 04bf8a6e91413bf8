// The module under Node (web/dunar_node.js), as the benchmark runs it: the
// browser's system without a browser. Here: entries named like MS-DOS
// devices are ordinary files, and only the program's own use of the null
// device (test mode, the quiet switch) discards.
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

// The page on large archives, in headless Chromium: 100,000 and 1,500,000
// empty entries, and a 65 MB text entry beside a 10 MB text of one line. A
// 10 ms timer in the page records the longest stall of its thread and the
// largest JavaScript heap; the module's memory comes from the worker. The
// bounds asserted are generous (a busy machine must not fail them); the
// figures measured go to build/wasm/screenshots/large-figures.json.
//
//   node --test web/tests/    (after the wasm build; .ci/web.sh)
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const S = require('./support');

const STALL_BOUND_MS = 1000; // the goal is 200 ms; this leaves room for a loaded machine
const HEAP_BOUND = 64 * 1024 * 1024; // the page's own JavaScript heap
const MODULE_SLACK = 160 * 1024 * 1024; // the module: the file and this at most

let server;
let url;
let browser;
let profile;
let page;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dunar-large-'));
const downloads = path.join(work, 'downloads');
const screenshots = path.join(S.root, 'build', 'wasm', 'screenshots');
const figures = {};

const when = { date: S.packDate(1994, 6, 30), time: S.packTime(13, 45, 10) };
const bigText = S.textLines(65 * 1000 * 1000);
const longLine = Buffer.alloc(10 * 1000 * 1000);
for (let i = 0; i < longLine.length; ++i) longLine[i] = 0x41 + (i % 26);
const binary = Buffer.alloc(1 << 20);
for (let i = 0; i < binary.length; ++i) binary[i] = (i * 7 + (i >> 8)) & 0xff;
const sizes = {};

before(async () => {
  const files = {
    'E100K.ARC': () => S.emptyEntries(100000, when),
    'E1500K.ARC': () => S.emptyEntries(1500000, when),
    'BIGTEXT.ARC': () => S.bareArchive([S.largeStoredEntry('BIG.TXT', bigText, when), S.largeStoredEntry('LONG.TXT', longLine, when), S.largeStoredEntry('DATA.BIN', binary, when)]),
  };
  for (const [name, make] of Object.entries(files)) {
    const bytes = make();
    sizes[name] = bytes.length;
    fs.writeFileSync(path.join(work, name), bytes);
  }
  fs.copyFileSync(path.join(S.root, 'examples', 'SAMPLE.EXE'), path.join(work, 'SAMPLE.EXE'));
  ({ server, url } = await S.startServer());
  ({ browser, profile } = await S.launchBrowser());
  page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.evaluateOnNewDocument(S.installHeartbeat);
  fs.mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  fs.mkdirSync(screenshots, { recursive: true });
});

after(async () => {
  fs.writeFileSync(path.join(screenshots, 'large-figures.json'), JSON.stringify(figures, null, 2) + '\n');
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(work, { recursive: true, force: true });
});

const text = (selector) => page.$eval(selector, (e) => e.textContent);
const idle = () => page.waitForFunction(() => document.body.getAttribute('aria-busy') === 'false', { timeout: 180000, polling: 100 });
const busy = () => page.waitForFunction(() => document.body.getAttribute('aria-busy') === 'true', { timeout: 30000, polling: 20 });

async function resetBeat() {
  await page.evaluate(() => { window.__beat.stall = 0; window.__beat.last = performance.now(); });
}

// The longest stall and largest heap since the last reset, and the module's
// memory; recorded under a name and checked against the bounds.
async function measure(name, fileSize = 0) {
  const m = await page.evaluate(() => ({ stall: window.__beat.stall, heap: window.__beat.heap, module: Number(document.body.dataset.moduleMemory || 0) }));
  figures[name] = { stallMs: Math.round(m.stall), heapMB: +(m.heap / 2 ** 20).toFixed(1), moduleMB: +(m.module / 2 ** 20).toFixed(1) };
  assert.ok(m.stall < STALL_BOUND_MS, `${name}: the page stalled ${Math.round(m.stall)} ms`);
  assert.ok(m.heap < HEAP_BOUND, `${name}: the page's heap reached ${m.heap} bytes`);
  assert.ok(m.module < fileSize + MODULE_SLACK, `${name}: the module's memory reached ${m.module} bytes`);
}

async function openFile(name, width = 1100) {
  await page.setViewport({ width, height: 900 });
  await page.goto(url, { waitUntil: 'load' });
  await resetBeat();
  const started = Date.now();
  await (await page.$('input[type=file]')).uploadFile(path.join(work, name));
  return started;
}

const rowCount = () => page.$$eval('#entries tbody tr', (rows) => rows.length);
const verdicts = () => page.$$eval('#entries tbody td.verdict', (cells) => cells.map((c) => c.textContent));

async function clickRow(n) {
  await page.click(`#entries tbody tr:nth-child(${n}) td.name button`);
  await idle();
}

test('100,000 empty entries: open, page, test, view', async () => {
  let started = await openFile('E100K.ARC');
  await idle();
  figures['100k open s'] = (Date.now() - started) / 1000;
  await measure('100k open', sizes['E100K.ARC']);
  assert.match(await text('#status'), /^100,000 entries · exit status 0\b/);
  assert.equal(await rowCount(), 100);
  assert.equal(await page.$eval('#entries tbody tr td.name button', (b) => b.textContent), 'E0000001.TXT');
  assert.deepEqual(await page.$$eval('#entries tfoot td', (c) => c.slice(0, 2).map((x) => x.textContent)), ['100,000 entries', '0']);

  await resetBeat();
  started = Date.now();
  await page.click('#test-all');
  await idle();
  figures['100k test s'] = (Date.now() - started) / 1000;
  await measure('100k test', sizes['E100K.ARC']);
  assert.match(await text('#status'), /^tested 100,000 entries: 100,000 Ok, 0 failed · exit status 0\b/);
  assert.ok((await verdicts()).every((v) => v === 'Ok'));

  // The last page, by its number: its rows and their verdicts.
  await resetBeat();
  await page.$eval('#page-number', (e) => { e.value = '1000'; e.dispatchEvent(new Event('change')); });
  await idle();
  assert.match(await text('#page-range'), /entries 99,901–100,000 of 100,000/);
  assert.equal(await page.$eval('#entries tbody tr:last-child td.name button', (b) => b.textContent), 'E0100000.TXT');
  assert.ok((await verdicts()).every((v) => v === 'Ok'));
  await clickRow(100);
  assert.equal(await text('#view-name'), 'E0100000.TXT');
  assert.match(await text('#view-note'), /^0 bytes/);
  await measure('100k page and view', sizes['E100K.ARC']);
});

test('1,500,000 empty entries: progress, cancel, a new file while a run goes on', async () => {
  const started = await openFile('E1500K.ARC');
  await page.waitForSelector('#progress:not([hidden])', { timeout: 30000 });
  await page.waitForFunction(() => / entries · /.test(document.getElementById('progress-text').textContent), { timeout: 60000, polling: 50 });
  await page.screenshot({ path: path.join(screenshots, 'progress.png') });
  await idle();
  figures['1.5M open s'] = (Date.now() - started) / 1000;
  await measure('1.5M open', sizes['E1500K.ARC']);
  assert.match(await text('#status'), /^1,500,000 entries · exit status 0\b/);
  assert.equal(await rowCount(), 100);

  // Test all, cancelled on the way: the page is usable at once.
  await resetBeat();
  await page.click('#test-all');
  await page.waitForFunction(() => !document.getElementById('progress').hidden &&
    /Testing · [1-9]/.test(document.getElementById('progress-text').textContent), { timeout: 60000, polling: 50 });
  await page.click('#cancel');
  await idle();
  assert.equal(await text('#status'), 'Cancelled.');
  await page.$eval('#page-number', (e) => { e.value = '15000'; e.dispatchEvent(new Event('change')); });
  await idle();
  assert.equal(await page.$eval('#entries tbody tr:last-child td.name button', (b) => b.textContent), 'E1500000.TXT');
  await clickRow(100);
  assert.equal(await text('#view-name'), 'E1500000.TXT');

  // The whole test.
  await resetBeat();
  const testing = Date.now();
  await page.click('#test-all');
  await idle();
  figures['1.5M test s'] = (Date.now() - testing) / 1000;
  await measure('1.5M test and page', sizes['E1500K.ARC']);
  assert.match(await text('#status'), /^tested 1,500,000 entries: 1,500,000 Ok, 0 failed/);
  assert.ok((await verdicts()).every((v) => v === 'Ok'));

  // A file chosen while a run goes on: the run ends and the new file opens.
  await page.click('#test-all');
  await busy();
  await (await page.$('input[type=file]')).uploadFile(path.join(work, 'SAMPLE.EXE'));
  await page.waitForFunction(() => document.getElementById('file-name').textContent === 'SAMPLE.EXE', { timeout: 30000 });
  await idle();
  assert.equal(await rowCount(), 5);
  assert.match(await text('#status'), /^5 entries · exit status 0\b/);
});

test('a 65 MB text entry, a 10 MB line and 1 MB in hex: test, view a part at a time, wrapped, save', async () => {
  await openFile('BIGTEXT.ARC');
  await idle();
  await page.click('#test-all');
  await idle();
  assert.deepEqual(await verdicts(), ['Ok', 'Ok', 'Ok']);
  await measure('65 MB open and test', sizes['BIGTEXT.ARC']);

  await resetBeat();
  await clickRow(1);
  assert.match(await text('#view-note'), /^65,000,000 bytes, text$/);
  const first = await text('#view');
  assert.ok(first.startsWith('00000001 The quick brown fox'), first.slice(0, 40));
  assert.ok(first.length < 1e6, 'the viewer shows a part, not all');
  assert.equal(first, bigText.subarray(0, first.length + first.split('\n').length - 1).toString('latin1').replace(/\r\n/g, '\n'));
  for (let k = 0; k < 5; ++k) {
    await page.$eval('#view', (v) => { v.scrollTop = v.scrollHeight; });
    await new Promise((r) => setTimeout(r, 300));
  }
  const more = await page.$eval('#view', (v) => v.textContent.length);
  assert.ok(more > first.length, 'scrolling shows more');
  await measure('65 MB view and scroll', sizes['BIGTEXT.ARC']);

  const saved = path.join(downloads, 'BIG.TXT');
  await page.click('#save-one');
  for (let waited = 0; !fs.existsSync(saved) || fs.statSync(saved).size < bigText.length; waited += 200) {
    assert.ok(waited < 60000, 'no download');
    await new Promise((r) => setTimeout(r, 200));
  }
  const digest = (b) => crypto.createHash('sha256').update(b).digest('hex');
  assert.equal(digest(fs.readFileSync(saved)), digest(bigText));

  await resetBeat();
  await clickRow(2);
  const line = await page.$eval('#view', (v) => ({ text: v.textContent, wide: v.scrollWidth - v.clientWidth, height: v.clientHeight }));
  assert.ok(line.text.length > 0 && line.text.startsWith('ABCDEFGHIJ'), 'the long line is shown');
  assert.ok(line.wide <= 0, `the long line is ${line.wide} px too wide: not wrapped`);
  await measure('10 MB line view', sizes['BIGTEXT.ARC']);
  await page.screenshot({ path: path.join(screenshots, 'long-line.png') });

  // Hex, a part at a time: the lines follow on without a gap.
  await resetBeat();
  await clickRow(3);
  assert.match(await text('#view-note'), /^1,048,576 bytes, hex$/);
  const lineOf = (at) => at.toString(16).toUpperCase().padStart(8, '0') + '  ' +
    [...binary.subarray(at, at + 16)].map((b, k) => b.toString(16).toUpperCase().padStart(2, '0') + (k === 7 ? ' ' : '')).join(' ');
  for (let k = 0; k < 5; ++k) {
    await page.$eval('#view', (v) => { v.scrollTop = v.scrollHeight; });
    await new Promise((r) => setTimeout(r, 300));
  }
  const hex = (await text('#view')).replace(/\n$/, '').split('\n');
  assert.ok(hex.length > 1024 && hex.length < 65536, `${hex.length} lines shown`);
  for (const n of [0, 1023, 1024, hex.length - 1]) assert.ok(hex[n].startsWith(lineOf(n * 16)), hex[n]);
  await measure('1 MB hex view and scroll', sizes['BIGTEXT.ARC']);
});

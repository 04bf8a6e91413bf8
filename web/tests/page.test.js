// The page in a real browser: headless Chromium, driven by puppeteer-core,
// against the page served from build/wasm/web on 127.0.0.1. What the page
// shows is compared with what the native executable reports for the same
// file.
//
//   node --test web/tests/    (after the wasm and release builds; .ci/web.sh)
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { unzipSync } = require('fflate');
const S = require('./support');

let server;
let url;
let browser;
let profile;
let page;
let downloads;
const requests = []; // every URL the page asked for
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dunar-page-'));
const screenshots = path.join(S.root, 'build', 'wasm', 'screenshots');

// --- the files ----------------------------------------------------------------

const sample = path.join(work, 'SAMPLE.EXE');
const sampleBytes = fs.readFileSync(path.join(S.root, 'examples', 'SAMPLE.EXE'));
const when = { date: S.packDate(1994, 6, 30), time: S.packTime(13, 45, 10) };
// Code page 437: box drawing, "É" (0x90) in a name, "ü" (0x81), "ß" (0xE1).
const boxText = Buffer.from([
  0xc9, 0xcd, 0xcd, 0xcd, 0xcd, 0xbb, 0x0d, 0x0a, 0xba, 0x20, 0x48, 0x69, 0x20, 0xba, 0x0d, 0x0a,
  0xc8, 0xcd, 0xcd, 0xcd, 0xcd, 0xbc, 0x0d, 0x0a, 0x47, 0x72, 0x81, 0xe1, 0x65, 0x09, 0x21, 0x0a,
]);
const cafeName = Buffer.from([0x43, 0x41, 0x46, 0x90, 0x2e, 0x54, 0x58, 0x54]); // CAFÉ.TXT
const binary = Buffer.from(Array.from({ length: 300 }, (_, i) => i & 0xff));
const secretText = Buffer.from('Open, sesame!\r\nThe second line.\r\n');
const files = {
  'SAMPLE.EXE': sampleBytes,
  'TRUNC.EXE': sampleBytes.subarray(0, 13160 + 400), // cut inside the second entry
  'BARE.ARC': sampleBytes.subarray(13160), // the archive alone, with its comment
  'NOTES.TXT': Buffer.from('Just some notes, no archive in here.\n'.repeat(500)),
  'CP437.ARC': S.bareArchive([
    S.storedEntry(cafeName, boxText, when),
    S.storedEntry(Buffer.from('DATA.BIN'), binary, { date: S.packDate(2001, 1, 2), time: S.packTime(3, 4, 6) }),
  ]),
  'SECRET.ARC': S.bareArchive([
    S.storedEntry(Buffer.from('SESAME.TXT'), secretText, when, 'Sesame'),
    S.storedEntry(Buffer.from('MORE.TXT'), Buffer.from('More text.\r\n'), when, 'Sesame'),
  ]),
};
// Names the program's patterns would mix up: duplicates, case variants,
// wildcards, and a name that is no file name at all.
const NAMED = [
  ['README.TXT', 'The first README.TXT.\r\n'],
  ['readme.txt', 'A readme in lower case, longer than the others.\r\n'],
  ['README.TXT', 'The second README.TXT, a duplicate.\r\n'],
  ['A*.TXT', 'A name with a star.\r\n'],
  ['AB.TXT', 'AB, which A*.TXT would match.\r\n'],
  ['A?.TXT', 'A name with a question mark.\r\n'],
  ['*.*', 'Star dot star.\r\n'],
  ['SUB/X.TXT', 'A name with a folder in it.\r\n'],
].map(([name, body]) => ({ name, bytes: Buffer.from(body) }));
files['NAMES.ARC'] = S.bareArchive(NAMED.map((e) => S.storedEntry(Buffer.from(e.name), e.bytes, when)));
// Bytes between entries, which the walk passes over: an entry found after
// them is reached by a walk from the start.
files['GAPS.ARC'] = Buffer.concat([
  S.storedEntry(Buffer.from('ONE.TXT'), Buffer.from('One.\r\n'), when), Buffer.from('junk between'),
  S.storedEntry(Buffer.from('TWO.TXT'), Buffer.from('Two, after junk.\r\n'), when),
  S.storedEntry(Buffer.from('ONE.TXT'), Buffer.from('One again.\r\n'), when), Buffer.from([0x1a, 0x00]),
]);
files['PICTURE.PNG'] = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(200, 7)]);
files['EMPTY.BIN'] = Buffer.alloc(0);
for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(work, name), bytes);
const fileOf = (name) => path.join(work, name);

// --- the page -----------------------------------------------------------------

before(async () => {
  assert.ok(fs.existsSync(path.join(S.pageDir, 'dunar.wasm')), `no page in ${S.pageDir}: build the wasm preset`);
  assert.ok(fs.existsSync(S.executable), `no executable ${S.executable}: build the release preset`);
  ({ server, url } = await S.startServer());
  ({ browser, profile } = await S.launchBrowser());
  page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  page.on('request', (r) => requests.push(r.url()));
  downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  fs.mkdirSync(screenshots, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(work, { recursive: true, force: true });
});

async function waitIdle() {
  await page.waitForFunction(() => document.body.getAttribute('aria-busy') === 'false', { timeout: 60000 });
}

// A fresh page with the file opened through the file input.
async function open(name, width = 1100) {
  await page.setViewport({ width, height: 900 });
  await page.goto(url, { waitUntil: 'load' });
  const input = await page.$('input[type=file]');
  await input.uploadFile(fileOf(name));
  await waitIdle();
}

const text = (selector) => page.$eval(selector, (e) => e.textContent);

async function tableRows() {
  return page.$$eval('#entries tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
}

async function click(selector) {
  await page.click(selector);
  await waitIdle();
}

async function showEntry(name) {
  const index = (await tableRows()).findIndex((r) => r[0] === name);
  assert.notEqual(index, -1, `no row for ${name}`);
  await click(`#entries tbody tr:nth-child(${index + 1}) td.name button`);
  return text('#view');
}

// --- what the executable says ---------------------------------------------------

const two = (n) => String(n).padStart(2, '0');
const listingDate = (d) => `${two((d >> 5) & 15)}-${two(d & 31)}-${two(((d >> 9) + 80) % 100)}`;
const listingTime = (t) => `${two(t >> 11)}:${two((t >> 5) & 63)}:${two((t & 31) * 2)}`;

// The ratio column of the executable's own -V listing: per line, then the
// totals line (same column).
function nativeRatios(name) {
  const out = S.native([name, '-V'], work).stdout.toString('latin1');
  const lines = out.split('\r\n');
  const first = lines.findIndex((l) => l.startsWith('--------\t')) + 1;
  const rows = [];
  let i = first;
  for (; i < lines.length && !lines[i].startsWith('----  '); ++i) rows.push(lines[i].slice(44, 47).trim());
  return { rows, total: lines[i + 1] ? lines[i + 1].slice(44, 47).trim() : '' };
}

// The table and the status line equal the executable's JSON report of -V.
async function assertTableMatches(name) {
  const report = S.nativeJson([name, '-V'], work);
  const ratios = nativeRatios(name);
  const expected = report.entries.map((e, i) => [
    e.name, String(e.length), e.methodName, String(e.packedSize), ratios.rows[i],
    listingDate(e.date), listingTime(e.time), e.crc, '',
  ]);
  assert.deepEqual(await tableRows(), expected);
  const totals = await page.$$eval('#entries tfoot td', (cells) => cells.map((c) => c.textContent));
  const sum = (key) => String(report.entries.reduce((s, e) => s + e[key], 0));
  const n = report.entries.length;
  const expectedTotals = ratios.total === '' ? [] : [`${n} ${n === 1 ? 'entry' : 'entries'}`, sum('length'), '', sum('packedSize'), ratios.total];
  assert.deepEqual(totals.slice(0, 5), expectedTotals);
  assert.equal(await text('#comment'), report.comment || '');
  assert.match(await text('#status'), new RegExp(`exit status ${report.status}\\b`));
  return report;
}

// What the executable shows of one entry (-Q -C), code page 437 as UTF-8,
// line ends as the page shows them.
function nativeView(file, entry, options = '-C') {
  const out = S.native(['--charset=utf8', file, '-Q', options, entry], work).stdout.toString('utf8');
  return out.replace(/\r\n?/g, '\n');
}

// Every file of a zip with its name, bytes and stored DOS date and time.
function readZip(bytes) {
  const data = unzipSync(bytes);
  const end = bytes.length - 22;
  assert.equal(bytes.readUInt32LE(end), 0x06054b50, 'zip without a trailing comment');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const out = {};
  for (let i = 0; i < count; ++i) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50);
    const nameLength = bytes.readUInt16LE(at + 28);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    out[name] = { data: Buffer.from(data[name]), time: bytes.readUInt16LE(at + 12), date: bytes.readUInt16LE(at + 14) };
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return out;
}

// Extracts with the executable into an empty folder; the same shape as readZip.
function nativeExtraction(file, args = []) {
  const dir = fs.mkdtempSync(path.join(work, 'x-'));
  S.native([fileOf(file), ...args], dir);
  const out = {};
  for (const name of fs.readdirSync(dir)) {
    const full = path.join(dir, name);
    const m = fs.statSync(full).mtime;
    out[name] = {
      data: fs.readFileSync(full),
      date: ((m.getFullYear() - 1980) << 9) | ((m.getMonth() + 1) << 5) | m.getDate(),
      time: (m.getHours() << 11) | (m.getMinutes() << 5) | (m.getSeconds() >> 1),
    };
  }
  return out;
}

// Clicks a button that saves a file and gives the file's bytes.
async function download(button, name) {
  const target = path.join(downloads, name);
  fs.rmSync(target, { force: true });
  await click(button);
  for (let waited = 0; !fs.existsSync(target); waited += 100) {
    assert.ok(waited < 30000, `no download ${name}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  let size = -1;
  while (size !== fs.statSync(target).size) {  // finished writing
    size = fs.statSync(target).size;
    await new Promise((r) => setTimeout(r, 200));
  }
  return fs.readFileSync(target);
}

// Clicks a button that saves one file, whatever name the browser gives it
// (it replaces characters such as * and ?); the file's bytes.
async function downloadAny(button) {
  for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f), { force: true });
  await click(button);
  for (let waited = 0; ; waited += 100) {
    const done = fs.readdirSync(downloads).filter((f) => !f.endsWith('.crdownload'));
    if (done.length === 1) {
      const target = path.join(downloads, done[0]);
      let size = -1;
      while (size !== fs.statSync(target).size) {
        size = fs.statSync(target).size;
        await new Promise((r) => setTimeout(r, 200));
      }
      return fs.readFileSync(target);
    }
    assert.ok(waited < 30000, 'no download');
    await new Promise((r) => setTimeout(r, 100));
  }
}

const saveAllAndRead = async (zipName) => readZip(await download('#save-all', zipName));

// --- the cases --------------------------------------------------------------------

test('the sample: table, test, view, screenshot', async () => {
  await open('SAMPLE.EXE');
  assert.equal(await text('#file-name'), 'SAMPLE.EXE');
  const report = await assertTableMatches('SAMPLE.EXE');
  assert.equal(await text('#message'), '');

  await click('#test-all');
  const tested = S.nativeJson(['SAMPLE.EXE', '-T'], work);
  const verdicts = await page.$$eval('#entries tbody td.verdict', (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(verdicts, tested.entries.map(() => 'Ok'));
  assert.match(await text('#status'), /exit status 0\b/);

  for (const entry of report.entries) {
    assert.equal(await showEntry(entry.name), nativeView('SAMPLE.EXE', entry.name), entry.name);
  }
  await showEntry('README.TXT');
  await page.screenshot({ path: path.join(screenshots, 'sample.png'), fullPage: true });
  await page.setViewport({ width: 360, height: 800 });
  await page.screenshot({ path: path.join(screenshots, 'sample-360.png'), fullPage: true });
  const elsewhere = requests.filter((r) => !r.startsWith(url) && !r.startsWith('blob:') && !r.startsWith('data:'));
  assert.deepEqual(elsewhere, [], 'the page reached beyond its own folder');
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than 360 px`);
});

test('Save all gives the files and dates of an extraction by the executable', async () => {
  await open('SAMPLE.EXE');
  assert.deepEqual(await saveAllAndRead('SAMPLE.zip'), nativeExtraction('SAMPLE.EXE'));
});

test('code page 437: names and text shown as Unicode, binary as hex, UTF-8 names in the zip', async () => {
  await open('CP437.ARC');
  await assertTableMatches('CP437.ARC');
  assert.equal((await tableRows())[0][0], 'CAFÉ.TXT');
  const shown = await showEntry('CAFÉ.TXT');
  assert.equal(shown, nativeView('CP437.ARC', 'CAFÉ.TXT'));
  assert.equal(shown, '╔════╗\n║ Hi ║\n╚════╝\nGrüße\t!\n');
  const hex = await showEntry('DATA.BIN');
  assert.match(hex, /^00000000 {2}00 01 02 03 04 05 06 07 {2}08 09 0A 0B 0C 0D 0E 0F {2}\.{16}\n/);
  assert.match(hex, /\n00000120 {2}20 21 22 23 24 25 26 27 {2}28 29 2A 2B/);
  assert.deepEqual(await download('#save-one', 'DATA.BIN'), binary);
  const zip = await saveAllAndRead('CP437.zip');
  assert.deepEqual(Object.keys(zip).sort(), ['CAFÉ.TXT', 'DATA.BIN']);
  assert.deepEqual(zip, nativeExtraction('CP437.ARC'));
});

test('a garbled archive: a wrong password fails the CRC check, the right one passes', async () => {
  await open('SECRET.ARC');
  await assertTableMatches('SECRET.ARC');
  const verdicts = () => page.$$eval('#entries tbody td.verdict', (cells) => cells.map((c) => c.textContent));

  await page.type('#password', 'wrong');
  await click('#test-all');
  assert.deepEqual(await verdicts(), ['fails CRC check', 'fails CRC check']);
  assert.equal(S.nativeJson(['SECRET.ARC', '-TGwrong'], work).status, 1);
  assert.match(await text('#status'), /exit status 1\b/);

  await page.$eval('#password', (e) => { e.value = ''; });
  await page.type('#password', 'sesame');
  await click('#test-all');
  assert.deepEqual(await verdicts(), ['Ok', 'Ok']);
  assert.match(await text('#status'), /exit status 0\b/);
  assert.equal(await showEntry('SESAME.TXT'), 'Open, sesame!\nThe second line.\n');
  assert.equal(await showEntry('SESAME.TXT'), nativeView('SECRET.ARC', 'SESAME.TXT', '-CGsesame'));
  assert.equal(await showEntry('MORE.TXT'), nativeView('SECRET.ARC', 'MORE.TXT', '-CGsesame'));
  assert.equal(await showEntry('MORE.TXT'), 'More text.\n');
});

test('a truncated archive, a bare archive and a file without an archive', async (t) => {
  for (const name of ['TRUNC.EXE', 'BARE.ARC', 'NOTES.TXT']) {
    await t.test(name, async () => {
      await open(name);
      const report = await assertTableMatches(name);
      assert.equal(await text('#message'), report.message ? `DUNAR: ${report.message}` : '');
      await click('#test-all');
      const tested = S.nativeJson([name, '-T'], work);
      assert.match(await text('#status'), new RegExp(`exit status ${tested.status}\\b`));
      assert.equal(await text('#message'), tested.message ? `DUNAR: ${tested.message}` : '');
      await page.screenshot({ path: path.join(screenshots, `${name.replace('.', '-').toLowerCase()}.png`), fullPage: true });
    });
  }
  assert.equal(S.nativeJson(['TRUNC.EXE', '-V'], work).status, 5);
  assert.equal(S.nativeJson(['BARE.ARC', '-V'], work).archiveStart, 0);
});

test('entries by position: duplicates, case variants and wildcards each give their own bytes', async () => {
  await open('NAMES.ARC');
  await assertTableMatches('NAMES.ARC');
  for (const [i, e] of NAMED.entries()) {
    await click(`#entries tbody tr:nth-child(${i + 1}) td.name button`);
    assert.equal(await text('#view-name'), e.name);
    assert.equal(await text('#view'), e.bytes.toString('latin1').replace(/\r\n/g, '\n'), e.name);
    assert.match(await text('#view-note'), new RegExp(`^${e.bytes.length} bytes, text$`));
    assert.deepEqual(await downloadAny('#save-one'), e.bytes, e.name);
  }

  // Save all: every entry the executable writes, the later of a shared name
  // under a name of its own, and the status line says so.
  const zip = await saveAllAndRead('NAMES.zip');
  const expected = {
    'README.TXT': NAMED[0].bytes, 'readme (2).txt': NAMED[1].bytes, 'README (3).TXT': NAMED[2].bytes,
    'A*.TXT': NAMED[3].bytes, 'AB.TXT': NAMED[4].bytes, 'A?.TXT': NAMED[5].bytes, '*.*': NAMED[6].bytes,
  };
  assert.deepEqual(Object.fromEntries(Object.entries(zip).map(([n, f]) => [n, f.data])), expected);
  const status = await text('#status');
  assert.match(status, /saved 7 files as a zip/);
  assert.match(status, /2 entries sharing a name saved as readme \(2\)\.txt \(readme\.txt\), README \(3\)\.TXT \(README\.TXT\)/);
  assert.match(status, /1 entry not written \(entry 8: not created\)/);
});

test('entries by position behind bytes the walk passes over', async () => {
  await open('GAPS.ARC');
  await assertTableMatches('GAPS.ARC');
  const expected = ['One.\n', 'Two, after junk.\n', 'One again.\n'];
  for (const [i, body] of expected.entries()) {
    await click(`#entries tbody tr:nth-child(${i + 1}) td.name button`);
    assert.equal(await text('#view'), body);
  }
});

test('Save all keeps an entry that fails its CRC check, marked', async () => {
  await open('SECRET.ARC');
  await page.type('#password', 'wrong');
  const zipBytes = await download('#save-all', 'SECRET.zip');
  const zip = readZip(zipBytes);
  assert.deepEqual(Object.keys(zip).sort(), ['MORE.TXT', 'SESAME.TXT']);
  assert.deepEqual(zip, nativeExtraction('SECRET.ARC', ['-GWRONG']));
  assert.equal((zipBytes.toString('latin1').match(/fails CRC check/g) || []).length, 2, 'each file marked in the zip');
  assert.match(await text('#status'), /2 files failing the CRC check saved and marked: SESAME\.TXT, MORE\.TXT/);
});

test('clear words: not an archive, a garbled archive without its password, a password too long', async (t) => {
  for (const name of ['PICTURE.PNG', 'EMPTY.BIN', 'NOTES.TXT']) {
    await t.test(name, async () => {
      await open(name);
      const report = S.nativeJson([name, '-V'], work);
      const status = await text('#status');
      assert.match(status, /not an ARC archive/);
      assert.doesNotMatch(status, /damaged/);
      assert.match(status, new RegExp(`exit status ${report.status}\\b`));
      assert.match(await text('#hint'), new RegExp(`^${name.replace('.', '\\.')} is not an ARC archive`));
      if (name === 'PICTURE.PNG') await page.screenshot({ path: path.join(screenshots, 'not-an-archive.png'), fullPage: true });
    });
  }

  await t.test('garbled, no password', async () => {
    await open('SECRET.ARC');
    await click('#test-all');
    assert.match(await text('#hint'), /garbled.*Password field/);
    assert.equal(await page.$eval('#password', (e) => e.classList.contains('pointed')), true);
    await page.screenshot({ path: path.join(screenshots, 'garbled-hint.png'), fullPage: true });
    // With a password (a wrong one) the hint is not given.
    await page.type('#password', 'wrong');
    await click('#test-all');
    assert.equal(await text('#hint'), '');
  });

  await t.test('a password too long', async () => {
    await open('SAMPLE.EXE');
    const tooLong = 'x'.repeat(64);
    assert.equal(S.native(['SAMPLE.EXE', `-TG${tooLong}`], work).status, 1);
    await page.type('#password', tooLong);
    await click('#test-all');
    assert.match(await text('#hint'), /the password is 64 characters long, and the program takes at most 63/);
    assert.match(await text('#status'), /exit status 1\b/);
    await page.$eval('#password', (e) => { e.value = ''; });
    await page.type('#password', 'x'.repeat(63));
    await click('#test-all');
    assert.doesNotMatch(await text('#hint'), /password is/);
  });
});

test('at 360 px each entry shows its name, size and verdict without sideways scrolling', async () => {
  await open('SAMPLE.EXE', 360);
  await click('#test-all');
  const cells = await page.$$eval('#entries tbody tr', (rows) => rows.map((r) => ['td.name button', 'td:nth-child(2)', 'td.verdict'].map((s) => {
    const box = r.querySelector(s).getBoundingClientRect();
    return { left: box.left, right: box.right, width: box.width, text: r.querySelector(s).textContent };
  })));
  assert.equal(cells.length, 5);
  for (const row of cells) {
    for (const c of row) {
      assert.ok(c.width > 0 && c.left >= 0 && c.right <= 360, `${c.text} at ${c.left}..${c.right}`);
    }
    assert.equal(row[2].text, 'Ok');
  }
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than 360 px`);
  await page.screenshot({ path: path.join(screenshots, 'entries-360.png'), fullPage: true });
});

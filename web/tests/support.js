// What the page's tests share: a static server for build/wasm/web on
// 127.0.0.1, headless Chromium through puppeteer-core, the native executable,
// and small archives built here byte by byte.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..', '..');
const pageDir = process.env.DUNAR_PAGE_DIR || path.join(root, 'build', 'wasm', 'web');
const executable = process.env.DUNAR_EXECUTABLE || path.join(root, 'build', 'release', 'dunar');
const chromium = process.env.DUNAR_CHROMIUM || '/usr/bin/chromium';

// --- the server -------------------------------------------------------------

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves the page's folder, and nothing outside it, on a free port.
function startServer(dir = pageDir) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// --- the browser ------------------------------------------------------------

async function launchBrowser() {
  const puppeteer = require('puppeteer-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dunar-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-dev-shm-usage', '--enable-precise-memory-info',
    ],
  });
  return { browser, profile };
}

// --- the native executable ----------------------------------------------------

// Runs `dunar args...` in cwd with no input; {status, stdout (Buffer), stderr}.
function native(args, cwd) {
  const r = spawnSync(executable, args, { cwd, input: '', maxBuffer: 1 << 28 });
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

function nativeJson(args, cwd) {
  return JSON.parse(native(['--json', ...args], cwd).stdout.toString('utf8'));
}

// --- archives built here --------------------------------------------------------

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0.
function crc16(bytes) {
  let crc = 0;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1;
  }
  return crc;
}

function packDate(y, m, d) { return ((y - 1980) << 9) | (m << 5) | d; }
function packTime(h, m, s) { return (h << 11) | (m << 5) | (s >> 1); }

// A stored entry (method 2): header and data. name: up to 12 bytes (code page
// 437); plain: the entry's bytes; password: garbles the data as stored.
function storedEntry(nameBytes, plain, when, password) {
  const header = Buffer.alloc(29);
  header[0] = 0x1a;
  header[1] = 2;
  Buffer.from(nameBytes).copy(header, 2, 0, 12);
  header.writeUInt32LE(plain.length, 15);
  header.writeUInt16LE(when.date, 19);
  header.writeUInt16LE(when.time, 21);
  header.writeUInt16LE(crc16(plain), 23);
  header.writeUInt32LE(plain.length, 25);
  const data = Buffer.from(plain);
  if (password) {
    const key = Buffer.from(password.toUpperCase(), 'latin1');
    for (let i = 0; i < data.length; ++i) data[i] ^= key[i % key.length];
  }
  return Buffer.concat([header, data]);
}

// A packed entry (method 3): plain's bytes in the run-length form, with runs
// of three bytes and more written as a repeat.
function packedEntry(nameBytes, plain, when) {
  const packed = [];
  const literal = (b) => (b === 0x90 ? packed.push(0x90, 0) : packed.push(b));
  for (let i = 0; i < plain.length;) {
    let n = 1;
    while (i + n < plain.length && plain[i + n] === plain[i] && n < 255) ++n;
    literal(plain[i]);
    if (n >= 3) packed.push(0x90, n);
    else if (n === 2) literal(plain[i]);
    i += n;
  }
  const header = storedEntry(nameBytes, plain, when).subarray(0, 29);
  header[1] = 3;
  header.writeUInt32LE(packed.length, 15);
  return Buffer.concat([header, Buffer.from(packed)]);
}

// A bare archive: the entries and the end marker.
function bareArchive(entries) {
  return Buffer.concat([...entries, Buffer.from([0x1a, 0x00])]);
}

module.exports = {
  root, pageDir, executable, startServer, launchBrowser, native, nativeJson,
  crc16, packDate, packTime, storedEntry, packedEntry, bareArchive,
};

// --- large archives, built fast ---------------------------------------------------

const CRC_TABLE = (() => {
  const t = new Uint16Array(256);
  for (let i = 0; i < 256; ++i) {
    let c = i;
    for (let k = 0; k < 8; ++k) c = c & 1 ? (c >>> 1) ^ 0xa001 : c >>> 1;
    t[i] = c;
  }
  return t;
})();

function fastCrc16(bytes) {
  let crc = 0;
  for (let i = 0; i < bytes.length; ++i) crc = (crc >>> 8) ^ CRC_TABLE[(crc ^ bytes[i]) & 0xff];
  return crc;
}

// A bare archive of n empty stored entries named E0000001.TXT and on (29
// bytes each).
function emptyEntries(n, when) {
  const out = Buffer.alloc(n * 29 + 2);
  for (let i = 0; i < n; ++i) {
    const at = i * 29;
    out[at] = 0x1a;
    out[at + 1] = 2;
    out.write(`E${String(i + 1).padStart(7, '0')}.TXT`, at + 2, 'latin1');
    out.writeUInt16LE(when.date, at + 19);
    out.writeUInt16LE(when.time, at + 21);
  }
  out[n * 29] = 0x1a;
  return out;
}

// A stored entry of any size (CRC by table).
function largeStoredEntry(name, plain, when) {
  const header = Buffer.alloc(29);
  header[0] = 0x1a;
  header[1] = 2;
  header.write(name, 2, 'latin1');
  header.writeUInt32LE(plain.length, 15);
  header.writeUInt16LE(when.date, 19);
  header.writeUInt16LE(when.time, 21);
  header.writeUInt16LE(fastCrc16(plain), 23);
  header.writeUInt32LE(plain.length, 25);
  return Buffer.concat([header, plain]);
}

// Text of numbered lines, size bytes long.
function textLines(size) {
  const line = Buffer.from(' The quick brown fox jumps over the lazy dog, line after line.\r\n');
  const out = Buffer.alloc(size);
  for (let at = 0, n = 1; at < size; ++n) {
    at += out.write(String(n).padStart(8, '0'), at, 'latin1');
    at += line.copy(out, at);
  }
  return out;
}

Object.assign(module.exports, { fastCrc16, emptyEntries, largeStoredEntry, textLines });

// --- the main thread's heartbeat ------------------------------------------------------

// Installed before the page loads: a 10 ms timer that records the longest
// gap between its ticks (the longest stall of the page's thread) and the
// largest JavaScript heap seen.
function installHeartbeat() {
  window.__beat = { stall: 0, heap: 0, last: performance.now() };
  setInterval(() => {
    const now = performance.now();
    const b = window.__beat;
    b.stall = Math.max(b.stall, now - b.last);
    b.last = now;
    if (performance.memory) b.heap = Math.max(b.heap, performance.memory.usedJSHeapSize);
  }, 10);
}

Object.assign(module.exports, { installHeartbeat });

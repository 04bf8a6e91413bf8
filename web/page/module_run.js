// Runs of the WebAssembly module (dunar.js), shared by the page's worker and
// the Node runner: the file put into the module, the program's arguments
// passed in, and what the run tells (see web/dunar_web.cpp) handed to the
// caller's functions as plain values.
'use strict';
(function (root) {
  const FLAGS = { entryOutput: 1, allOutput: 2, files: 4, stopAfterRange: 8 };
  const ALL = 0xffffffff;
  // The verdict codes of the run's report (the order of its Verdict), by the
  // names its JSON uses.
  const VERDICTS = ['listed', 'ok', 'crc', 'unknown-method', 'invalid-tree', 'not-created', 'kept', 'skipped', 'damaged'];

  async function createRunner(createDunar) {
    let on = {};
    let readProgram = null; // the file's reader, when it is read on demand
    const utf8 = new TextDecoder('utf-8');
    const encoder = new TextEncoder();
    let m = null;
    const text = (at, n) => (n === 0 ? '' : utf8.decode(m.HEAPU8.subarray(at, at + n)));
    const events = {
      head: (json, n, start) => on.head && on.head(text(json, n), start),
      entry: (index, resume, length, packed, verdict, json, n, line, lineLength) => {
        if (on.entry) on.entry(index, resume >>> 0, length >>> 0, packed >>> 0, VERDICTS[verdict], n ? json : 0, n, line, lineLength);
      },
      output: (at, n) => on.output && on.output(m.HEAPU8.subarray(at, at + n)),
      file: (name, at, n, date, time, verdict, index) =>
        on.file && on.file(m.UTF8ToString(name), m.HEAPU8.subarray(at, at + n), date, time, VERDICTS[verdict], index),
      progress: (position) => on.progress && on.progress(position >>> 0),
      read: (position, at, n) => readProgram(position >>> 0, at, n),
      end: (status, json, n, t, tn, walked, recognised, headersRead) =>
        on.end && on.end(status, text(json, n), text(t, tn), { walked: !!walked, recognised: !!recognised, headersRead: headersRead >>> 0 }),
    };
    m = await createDunar({ pageEvents: events });

    const cp437 = [];
    const one = m._malloc(4);
    for (let b = 0; b < 256; ++b) cp437.push(utf8.decode(m.HEAPU8.slice(one, one + m._dunar_cp437_utf8(b, one))));
    m._free(one);

    function withBytes(bytes, use) {
      const at = m._malloc(bytes.length || 1);
      m.HEAPU8.set(bytes, at);
      try {
        return use(at);
      } finally {
        m._free(at);
      }
    }

    return {
      module: m,
      cp437,
      longestPassword: m._dunar_longest_password(),
      // The room for a file of size bytes under name; the caller fills it
      // (m.HEAPU8 from the room on) before the next run.
      open(name, size) {
        readProgram = null;
        return withBytes(encoder.encode(name + '\0'), (at) => m._dunar_open(at, size));
      },
      // A file of size bytes under name that stays where it is: runs read it
      // through read(position, at, n), which puts up to n bytes from position
      // on into m.HEAPU8 at `at` and gives their count (0 at the end, -1 on
      // an error).
      openReader(name, size, read) {
        readProgram = read;
        withBytes(encoder.encode(name + '\0'), (at) => m._dunar_open_reader(at, size));
      },
      // One run: {status, stopped, refused}. handlers: head(json, start),
      // entry(index, resume, length, packed, verdict, jsonAt, jsonLength,
      // lineAt, lineLength) (decode with the runner's text()), output(bytes),
      // file(name, bytes, date, time, verdict, index), progress(position),
      // end(status, json, text, walk). Bytes are views into the module,
      // valid during the call.
      run(args, { window = 0, first = 0, count = ALL, flags = 0 } = {}, handlers = {}) {
        on = handlers;
        try {
          const packed = encoder.encode(args.map((a) => a + '\0').join(''));
          const status = withBytes(packed, (at) => m._dunar_run(args.length, at, window, first, count >>> 0, flags));
          return { status: Math.max(status, 0), refused: status === -1, stopped: status === -2 };
        } finally {
          on = {};
        }
      },
      text,
      memory: () => m.HEAPU8.length,
    };
  }

  const api = { createRunner, FLAGS, ALL, VERDICTS };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.DunarRunner = api;
})(typeof self !== 'undefined' ? self : this);

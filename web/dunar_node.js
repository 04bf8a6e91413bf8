// The WebAssembly build under Node, as a command: the page's module run on a
// file the way the page runs it, for the benchmark and for checks by hand.
//
//   node --no-experimental-fetch web/dunar_node.js [--json] [--copy] FILE [program arguments]
//
// Writes the run's standard output (or, with --json, its JSON report) to
// standard output and exits with the run's status. Files the run creates stay
// in memory; their names, sizes and dates go to standard error. The run reads
// the file from disk as it goes, a megabyte at a time (the page's system asks
// for it so); with --copy it is first read whole into the module's memory, in
// large blocks, as the page does. With DUNAR_NODE_TIMES=1 in the environment, a
// last line on standard error gives the time that opening (and with --copy,
// reading) took and the time of the run, apart.
// (--no-experimental-fetch: Node 20's fetch cannot load the local .wasm file,
// and without it the module reads the file from disk.)
//
// No engine flags are set. V8 compiles each function of the module with its
// baseline compiler when first called and, once the function has run long
// enough, with its optimising compiler in the background; a call already
// running stays in the baseline code until it returns. A decoder's hot loop
// therefore lives in a function that returns often (the LZW decoder's, once
// per window). Compiling everything optimised up front
// (--no-wasm-lazy-compilation --no-liftoff) runs the decoders 5 to 15% faster
// but costs about 80 ms more at start, more than it saves on a 68 MB entry.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRunner, FLAGS } = require('./page/module_run.js');

const BLOCK = 1 << 24;

async function main() {
  let args = process.argv.slice(2);
  let json = false;
  let copy = false;
  for (; args[0] === '--json' || args[0] === '--copy'; args = args.slice(1)) {
    if (args[0] === '--json') json = true;
    else copy = true;
  }
  if (args.length < 1) {
    process.stderr.write('usage: dunar_node.js [--json] [--copy] FILE [program arguments]\n');
    process.exit(2);
  }
  const modulePath = process.env.DUNAR_WASM_JS || path.join(__dirname, '..', 'build', 'wasm', 'web', 'dunar.js');
  const runner = await createRunner(require(path.resolve(modulePath)));
  const m = runner.module;

  const reading = process.hrtime.bigint();
  const fd = fs.openSync(args[0], 'r');
  const size = fs.fstatSync(fd).size;
  if (copy) {
    const room = runner.open(path.basename(args[0]), size);
    for (let done = 0; done < size;) {
      const got = fs.readSync(fd, m.HEAPU8, room + done, Math.min(BLOCK, size - done), done);
      if (got <= 0) throw new Error(`${args[0]}: the file ended early`);
      done += got;
    }
  } else {
    runner.openReader(path.basename(args[0]), size, (position, at, n) => {
      try {
        return fs.readSync(fd, m.HEAPU8, at, n, position);
      } catch {
        return -1;
      }
    });
  }

  // Standard output gathered in one block and written when it fills.
  const block = Buffer.alloc(BLOCK);
  let used = 0;
  const flush = () => {
    for (let at = 0; at < used;) at += fs.writeSync(1, block, at, used - at);
    used = 0;
  };
  const keep = (bytes) => {
    for (let at = 0; at < bytes.length;) {
      if (used === BLOCK) flush();
      const n = Math.min(BLOCK - used, bytes.length - at);
      block.set(bytes.subarray(at, at + n), used);
      used += n;
      at += n;
    }
  };
  const files = [];
  const handlers = {
    file: (name, bytes, date, time) => files.push(`${name} ${bytes.length} ${date} ${time}\n`),
  };
  if (json) {
    handlers.head = (text) => keep(Buffer.from(text));
    handlers.entry = (index, resume, length, packed, verdict, at, n) => keep(m.HEAPU8.subarray(at, at + n));
    handlers.end = (status, text) => keep(Buffer.from(text));
  } else {
    handlers.output = keep;
  }
  const flags = FLAGS.files | (json ? 0 : FLAGS.allOutput);
  const running = process.hrtime.bigint();
  const { status } = runner.run(args.slice(1), { flags }, handlers);
  flush();
  const ended = process.hrtime.bigint();
  fs.closeSync(fd);
  process.stderr.write(files.join(''));
  if (process.env.DUNAR_NODE_TIMES === '1') {
    const ms = (a, b) => (Number(b - a) / 1e6).toFixed(1);
    process.stderr.write(`dunar_node: read ${size} bytes in ${ms(reading, running)} ms, ran in ${ms(running, ended)} ms\n`);
  }
  process.exitCode = status;
}

main().catch((e) => {
  process.stderr.write(`dunar_node: ${e && e.stack ? e.stack : e}\n`);
  process.exit(70);
});

// The WebAssembly build under Node, as a command: the page's module run on a
// file the way the page runs it, for the benchmark and for checks by hand.
//
//   node --no-experimental-fetch web/dunar_node.js [--json] FILE [program arguments]
//
// Writes the run's standard output (or, with --json, its JSON report) to
// standard output and exits with the run's status. Files the run creates stay
// in memory; their names, sizes and dates go to standard error.
// (--no-experimental-fetch: Node 20's fetch cannot load the local .wasm file,
// and without it the module reads the file from disk.)
'use strict';
const fs = require('fs');
const path = require('path');

async function main() {
  let args = process.argv.slice(2);
  const json = args[0] === '--json';
  if (json) args = args.slice(1);
  if (args.length < 1) {
    process.stderr.write('usage: dunar_node.js [--json] FILE [program arguments]\n');
    process.exit(2);
  }
  const modulePath = process.env.DUNAR_WASM_JS || path.join(__dirname, '..', 'build', 'wasm', 'web', 'dunar.js');
  const createDunar = require(path.resolve(modulePath));
  const m = await createDunar();
  const bytes = fs.readFileSync(args[0]);

  const name = path.basename(args[0]);
  const nameLength = m.lengthBytesUTF8(name) + 1;
  const namePtr = m._malloc(nameLength);
  m.stringToUTF8(name, namePtr, nameLength);
  const room = m._dunar_open(namePtr, bytes.length);
  m._free(namePtr);
  m.HEAPU8.set(bytes, room);

  const packed = Buffer.concat(args.slice(1).map((a) => Buffer.from(a + '\0', 'utf8')));
  const argPtr = m._malloc(packed.length + 1);
  m.HEAPU8.set(packed, argPtr);
  const status = m._dunar_run(args.length - 1, argPtr);
  m._free(argPtr);

  if (json) {
    process.stdout.write(m.UTF8ToString(m._dunar_report(), m._dunar_report_length()));
  } else {
    const at = m._dunar_output();
    process.stdout.write(Buffer.from(m.HEAPU8.subarray(at, at + m._dunar_output_length())));
  }
  for (let i = 0; i < m._dunar_file_count(); ++i) {
    process.stderr.write(`${m.UTF8ToString(m._dunar_file_name(i))} ${m._dunar_file_size(i)} ` +
      `${m._dunar_file_date(i)} ${m._dunar_file_time(i)}\n`);
  }
  process.exitCode = status;
}

main().catch((e) => {
  process.stderr.write(`dunar_node: ${e && e.stack ? e.stack : e}\n`);
  process.exit(70);
});

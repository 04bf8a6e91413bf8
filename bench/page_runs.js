// Program files tested one after another by one instance of the page's
// module, as the page's worker tests them: the module started once, then for
// each file its whole copy into the module's memory and a run of -T.
//
//   node --no-experimental-fetch bench/page_runs.js FILE...
//
// Prints one line per file, "NAME copy MS run MS status N", then
// "start MS total MS": the module's start and everything from Node's first
// line of JavaScript to the last run's end (Node's own start comes before;
// bench/run.sh times the whole process). Exits 1 if a run's status is not 0. The module comes from build/wasm/web, or DUNAR_WASM_JS.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRunner, FLAGS } = require('../web/page/module_run.js');

const BLOCK = 1 << 24;
const now = () => Number(process.hrtime.bigint()) / 1e6;

async function main() {
  const began = now();
  const modulePath = process.env.DUNAR_WASM_JS || path.join(__dirname, '..', 'build', 'wasm', 'web', 'dunar.js');
  const runner = await createRunner(require(path.resolve(modulePath)));
  const started = now();
  let failed = false;
  for (const file of process.argv.slice(2)) {
    const copying = now();
    const fd = fs.openSync(file, 'r');
    const size = fs.fstatSync(fd).size;
    const room = runner.open(path.basename(file), size);
    for (let done = 0; done < size;) {
      const got = fs.readSync(fd, runner.module.HEAPU8, room + done, Math.min(BLOCK, size - done), done);
      if (got <= 0) throw new Error(`${file}: the file ended early`);
      done += got;
    }
    fs.closeSync(fd);
    const running = now();
    const { status } = runner.run(['-T'], { flags: FLAGS.allOutput }, { output: () => {} });
    const ended = now();
    if (status !== 0) failed = true;
    const ms = (a, b) => (b - a).toFixed(1);
    process.stdout.write(`${path.basename(file)} copy ${ms(copying, running)} run ${ms(running, ended)} status ${status}\n`);
  }
  process.stdout.write(`start ${(started - began).toFixed(1)} total ${(now() - began).toFixed(1)}\n`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  process.stderr.write(`page_runs: ${e && e.stack ? e.stack : e}\n`);
  process.exit(70);
});

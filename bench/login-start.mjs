// Start benchmark: the program from its start to a visible login form, against a
// bare Qt WebEngine window showing one page with a form from a custom scheme
// (bench/bare_window.cpp). Runs alternate between the two on one Xvfb display,
// each program keeping its own home folder (a later start, as a user has it);
// the first run of each is a warm-up. Prints the medians, their ratios and the
// memory of each process tree (RSS summed, and PSS) at the form.
//
//   cmake --build build --target bench_start        (configured with -DTENURIST_BENCH=ON)
//
// Environment: TENURIST_EXE, BARE_WEBENGINE_EXE, TENURIST_DEPLOYMENT_FILE (the
// stand-in services are started on its ports, so the login page's own calls are
// answered), BENCH_RUNS (measured runs per program, default 9), BENCH_SETTLE_MS
// (wait at the form before reading memory, default 1000).
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startDisplay } from '../tests/e2e/driver.mjs';
import { startStandins } from '../standins/start.mjs';
import { freePort, median, programEnv, sleep, stop, timeUntilShown, treeMemory } from './lib.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 9);
const settleMs = Number(process.env.BENCH_SETTLE_MS ?? 1000);
const programs = [
  { name: 'bare window', command: process.env.BARE_WEBENGINE_EXE, urlPrefix: 'bare://app/', selector: '#login-phone' },
  { name: 'tenurist', command: process.env.TENURIST_EXE, urlPrefix: 'tenurist://app/', selector: '#login-phone' },
];
for (const program of programs) {
  if (!program.command) throw new Error('TENURIST_EXE and BARE_WEBENGINE_EXE must name the programs');
  program.home = mkdtempSync(join(tmpdir(), 'tenurist-bench-'));
  mkdirSync(join(program.home, '.runtime'), { recursive: true, mode: 0o700 });
  program.times = [];
  program.rss = [];
  program.pss = [];
}

const display = await startDisplay();
const standins = await startStandins({ settingsFile: process.env.TENURIST_DEPLOYMENT_FILE, log: () => {} });

async function once(program, record) {
  const port = await freePort();
  const env = programEnv({ home: program.home, display: display.display, port, extra: standins.env });
  const run = await timeUntilShown({ command: program.command, env, port, urlPrefix: program.urlPrefix, selector: program.selector });
  await sleep(settleMs);
  const memory = treeMemory(run.child.pid);
  run.session.close();
  await stop(run.child);
  if (!record) return;
  program.times.push(run.ms);
  program.rss.push(memory.rssMiB);
  program.pss.push(memory.pssMiB);
  console.log(`${program.name.padEnd(12)} ${run.ms.toFixed(0).padStart(6)} ms  RSS ${memory.rssMiB.toFixed(1)} MiB  PSS ${memory.pssMiB.toFixed(1)} MiB`);
}

try {
  for (const program of programs) await once(program, false);
  for (let i = 0; i < runs; i++) {
    // Alternate which program goes first, so neither always follows the other.
    const order = i % 2 ? [...programs].reverse() : programs;
    for (const program of order) await once(program, true);
  }
  const [bare, app] = programs;
  const line = (what, key, unit) => {
    const a = median(app[key]);
    const b = median(bare[key]);
    console.log(`${what.padEnd(26)} tenurist ${a.toFixed(1)} ${unit}, bare window ${b.toFixed(1)} ${unit}, ratio ${(a / b).toFixed(2)}x`);
  };
  console.log(`\nmedians of ${runs} runs each`);
  line('start to the login form', 'times', 'ms');
  line('memory at the form (RSS)', 'rss', 'MiB');
  line('memory at the form (PSS)', 'pss', 'MiB');
} finally {
  await standins.stop();
  await display.stop();
  for (const program of programs) rmSync(program.home, { recursive: true, force: true });
}

// Start benchmark: the program from its start to a visible login form, against a
// bare Qt WebEngine window showing one page with a form from a custom scheme
// (bench/bare_window.cpp). Runs alternate between the two on one Xvfb display,
// each program keeping its own home folder (a later start, as a user has it);
// the first run of each is a warm-up. Prints the medians with their spread, and
// the median of the ratios of the pairs run one after the other, of the time and
// of the memory of each process tree (RSS summed, and PSS) at the form and a
// while later.
//
//   cmake --build build --target bench_start        (configured with -DTENURIST_BENCH=ON)
//
// Environment: TENURIST_EXE, BARE_WEBENGINE_EXE, TENURIST_DEPLOYMENT_FILE (the
// stand-in services are started on its ports, so the login page's own calls are
// answered), BENCH_RUNS (measured runs per program, default 9), BENCH_LATER_MS
// (when memory is read again after the form shows, default 3000).
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startDisplay } from '../tests/e2e/driver.mjs';
import { startStandins } from '../standins/start.mjs';
import { freePort, median, programEnv, sleep, stop, timeUntilShown, treeMemory } from './lib.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 9);
const laterMs = Number(process.env.BENCH_LATER_MS ?? 3000);
const programs = [
  { name: 'bare window', command: process.env.BARE_WEBENGINE_EXE, urlPrefix: 'bare://app/', selector: '#login-phone' },
  { name: 'tenurist', command: process.env.TENURIST_EXE, urlPrefix: 'tenurist://app/', selector: '#login-phone' },
];
for (const program of programs) {
  if (!program.command) throw new Error('TENURIST_EXE and BARE_WEBENGINE_EXE must name the programs');
  program.home = mkdtempSync(join(tmpdir(), 'tenurist-bench-'));
  mkdirSync(join(program.home, '.runtime'), { recursive: true, mode: 0o700 });
  program.figures = { times: [], rss: [], pss: [], rssLater: [], pssLater: [] };
}

const display = await startDisplay();
const standins = await startStandins({ settingsFile: process.env.TENURIST_DEPLOYMENT_FILE, log: () => {} });

async function once(program, record) {
  const port = await freePort();
  const env = programEnv({ home: program.home, display: display.display, port, extra: standins.env });
  const run = await timeUntilShown({ command: program.command, env, port, urlPrefix: program.urlPrefix, selector: program.selector });
  const memory = treeMemory(run.child.pid);
  await sleep(laterMs);
  const later = treeMemory(run.child.pid);
  run.session.close();
  await stop(run.child);
  if (!record) return;
  const figures = { times: run.ms, rss: memory.rssMiB, pss: memory.pssMiB, rssLater: later.rssMiB, pssLater: later.pssMiB };
  for (const [key, value] of Object.entries(figures)) program.figures[key].push(value);
  console.log(
    `${program.name.padEnd(12)} ${run.ms.toFixed(0).padStart(6)} ms  at the form RSS ${memory.rssMiB.toFixed(1)} MiB PSS ${memory.pssMiB.toFixed(1)} MiB` +
      `  later RSS ${later.rssMiB.toFixed(1)} MiB PSS ${later.pssMiB.toFixed(1)} MiB`,
  );
}

try {
  for (const program of programs) await once(program, false);
  for (let i = 0; i < runs; i++) {
    // Alternate which program goes first, so neither always follows the other.
    const order = i % 2 ? [...programs].reverse() : programs;
    for (const program of order) await once(program, true);
  }
  const [bare, app] = programs;
  // Run i of one program and run i of the other went one after the other, so
  // their ratio sees the same load of the machine.
  const line = (what, key, unit) => {
    const ours = app.figures[key];
    const theirs = bare.figures[key];
    const spread = (values) => `${median(values).toFixed(1)} ${unit} (${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)})`;
    const ratios = ours.map((value, i) => value / theirs[i]);
    console.log(
      `${what.padEnd(30)} tenurist ${spread(ours)}, bare window ${spread(theirs)}, ratio ${median(ratios).toFixed(2)}x` +
        ` (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`,
    );
  };
  const later = `${(laterMs / 1000).toFixed(0)} s later`;
  console.log(`\nmedians of ${runs} runs each (lowest-highest); ratios are medians of the pairs' ratios`);
  line('start to the login form', 'times', 'ms');
  line('memory at the form (RSS)', 'rss', 'MiB');
  line('memory at the form (PSS)', 'pss', 'MiB');
  line(`memory ${later} (RSS)`, 'rssLater', 'MiB');
  line(`memory ${later} (PSS)`, 'pssLater', 'MiB');
} finally {
  await standins.stop();
  await display.stop();
  for (const program of programs) rmSync(program.home, { recursive: true, force: true });
}

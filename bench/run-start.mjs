// Run-command benchmark: `bash scripts/run.sh` started again with nothing
// changed, timed from the command's start until the program's page shows the
// login form. The first start is a warm-up (it installs and builds whatever is
// missing); the next ones are measured and their median printed.
//
//   node --experimental-websocket bench/run-start.mjs
//
// The command runs with this environment (TENURIST_DEPLOYMENT, TENURIST_BUILD_DIR
// and the like pass through), on a private Xvfb display, with the program's
// per-user folders in a temporary folder. Without TENURIST_DEPLOYMENT it starts
// the local stand-in services on the ports of deploy/settings.json, as the run
// command always does. BENCH_RUNS sets the number of measured starts (default 5).
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startDisplay } from '../tests/e2e/driver.mjs';
import { freePort, median, stop, timeUntilShown } from './lib.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.env.BENCH_RUNS ?? 5);
const folders = mkdtempSync(join(tmpdir(), 'tenurist-bench-run-'));
mkdirSync(join(folders, 'runtime'), { recursive: true, mode: 0o700 });
const display = await startDisplay();

async function once(label, timeoutMs) {
  const port = await freePort();
  const env = {
    ...process.env,
    DISPLAY: display.display,
    XDG_DATA_HOME: join(folders, 'data'),
    XDG_CACHE_HOME: join(folders, 'cache'),
    XDG_CONFIG_HOME: join(folders, 'config'),
    XDG_RUNTIME_DIR: join(folders, 'runtime'),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  };
  // Its own process group, so the program and the services go with it.
  const run = await timeUntilShown({
    command: 'bash', args: [join(repo, 'scripts/run.sh')], env, port, detached: true,
    urlPrefix: 'tenurist://app/', selector: '#login-phone', timeoutMs,
  });
  run.session.close();
  await stop(run.child, { group: true });
  console.log(`${label.padEnd(8)} ${(run.ms / 1000).toFixed(2).padStart(7)} s`);
  return run.ms;
}

try {
  await once('warm-up', 3600_000);
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await once(`run ${i + 1}`, 600_000));
  console.log(`\nrun command, nothing changed, start to the login form: median ${(median(times) / 1000).toFixed(2)} s of ${runs} runs`);
} finally {
  await display.stop();
  rmSync(folders, { recursive: true, force: true });
}

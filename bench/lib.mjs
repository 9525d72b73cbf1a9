// Shared pieces of the start benchmarks: starting a program with a DevTools port,
// timing it until its page shows an element, the memory of its process tree.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';

import { CdpSession } from '../tests/e2e/driver.mjs';
import { processTree } from '../tests/leftovers.mjs';

export { processTree };

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The environment of a program on `display` with its own home folder and a
// DevTools port, as the end-to-end tests start it.
export function programEnv({ home, display, port, extra = {} }) {
  return {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_RUNTIME_DIR: join(home, '.runtime'),
    DISPLAY: display,
    QT_QPA_PLATFORM: 'xcb',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--ignore-gpu-blocklist',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...extra,
  };
}

// True once an element matching `selector` has a box and a frame has been
// drawn with it.
const shownExpression = (selector) => `(() => {
  const element = document.querySelector(${JSON.stringify(selector)});
  if (!element) return false;
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return false;
  return new Promise((resolve) => requestAnimationFrame(() => resolve(true)));
})()`;

// Starts `command` and measures the milliseconds from the start until the page
// target whose URL begins with `urlPrefix` shows `selector`. Polls every 10 ms,
// the same way for every program measured. Gives { ms, child, session }; the
// caller stops the child.
export async function timeUntilShown({ command, args = [], env, port, urlPrefix, selector, timeoutMs = 120000, detached = false }) {
  const started = performance.now();
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const until = started + timeoutMs;
  const check = () => {
    if (child.exitCode !== null) throw new Error(`${command} ended with ${child.exitCode}:\n${output.slice(-4000)}`);
    if (performance.now() > until) throw new Error(`${command}: ${selector} not shown within ${timeoutMs} ms:\n${output.slice(-4000)}`);
  };
  let target;
  while (!target) {
    check();
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
      target = targets.find((t) => t.type === 'page' && t.url.startsWith(urlPrefix));
    } catch {
      // not listening yet
    }
    if (!target) await sleep(10);
  }
  const session = await CdpSession.connect(target.webSocketDebuggerUrl);
  const expression = shownExpression(selector);
  for (;;) {
    check();
    const { result } = await session.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (result.value === true) break;
    await sleep(10);
  }
  return { ms: performance.now() - started, child, session, output: () => output };
}

const kilobytes = (text, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);

// Resident memory of the process tree in MiB: the sum of each process's RSS, and
// of its proportional share (PSS), which counts shared pages once.
export function treeMemory(rootPid) {
  let rss = 0;
  let pss = 0;
  for (const pid of processTree(rootPid)) {
    try {
      rss += kilobytes(readFileSync(`/proc/${pid}/status`, 'utf8'), 'VmRSS');
      pss += kilobytes(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss');
    } catch {
      // the process ended meanwhile
    }
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024 };
}

// Ends a child (its whole process group when it was started detached) and waits for it.
export async function stop(child, { group = false } = {}) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(group ? -child.pid : child.pid, 'SIGTERM');
  } catch {
    // already gone
  }
  const timer = setTimeout(() => {
    try {
      process.kill(group ? -child.pid : child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }, 15000);
  await exited;
  // The rest of the group (services the child started) may still be closing its ports.
  while (group && groupAlive(child.pid)) await sleep(50);
  clearTimeout(timer);
}

function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

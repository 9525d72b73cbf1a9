// What a test process still has running: the processes below it, and the
// handles and timers that would keep node from ending. Used by the guard that
// every node test file runs under (endsClean.mjs) and by the front end's unit
// tests, so that whatever a test started and did not end is named and ended
// within seconds instead of holding its file open until ctest's limit.
import { readdirSync, readFileSync } from 'node:fs';

/** Every process below `rootPid` (and `rootPid` itself, first). */
export function processTree(rootPid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // the process ended meanwhile
    }
  }
  const tree = [];
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

function commandLine(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
    return text.length > 200 ? text.slice(0, 200) + '…' : text;
  } catch {
    return null;
  }
}

/** The processes still running below `rootPid`: [{ pid, command }]. Zombies are left to their parent. */
export function leftoverProcesses(rootPid = process.pid) {
  const found = [];
  for (const pid of processTree(rootPid).slice(1)) {
    let state = '';
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    } catch {
      continue;
    }
    const command = commandLine(pid);
    if (command === null || state === 'Z') continue;
    found.push({ pid, command });
  }
  return found;
}

/** Ends the given processes at once (they had their chance to end by themselves). */
export function killProcesses(processes) {
  for (const { pid } of processes) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

const isReferenced = (handle) => {
  if (typeof handle.hasRef === 'function') return handle.hasRef();
  if (typeof handle._handle?.hasRef === 'function') return handle._handle.hasRef();
  return true;
};

function describeHandle(handle) {
  const kind = handle?.constructor?.name ?? typeof handle;
  if (kind === 'Server' || kind === 'WebSocketServer') {
    const address = handle.address?.();
    return `server listening on ${typeof address === 'string' ? address : `${address?.address}:${address?.port}`}`;
  }
  if (kind === 'Socket') {
    if (handle.remotePort) return `socket ${handle.localAddress}:${handle.localPort} -> ${handle.remoteAddress}:${handle.remotePort}`;
    return `socket ${handle._pendingData ? '(writing)' : ''}${handle.remoteAddress ?? '(pipe)'}`;
  }
  return kind;
}

const timerSites = new Map();

/**
 * From now on remembers where each timer of this process is set, so that a
 * timer left running can be named by the line that set it.
 */
export function trackTimers() {
  for (const name of ['setTimeout', 'setInterval']) {
    const original = globalThis[name];
    globalThis[name] = function trackedTimer(...args) {
      const timer = original.apply(this, args);
      const site = {};
      const limit = Error.stackTraceLimit;
      Error.stackTraceLimit = 4;
      Error.captureStackTrace(site, trackedTimer);
      Error.stackTraceLimit = limit;
      timerSites.set(timer, site);
      return timer;
    };
  }
}

function describeTimers() {
  const found = [];
  for (const [timer, site] of timerSites) {
    if (timer._destroyed) {
      timerSites.delete(timer);
      continue;
    }
    if (!timer.hasRef()) continue;
    const where = site.stack.split('\n').slice(1).map((line) => line.trim().replace(/^at /, '')).join(' < ');
    found.push(`${timer._repeat ? 'interval' : 'timer'} of ${timer._idleTimeout} ms set at ${where}`);
  }
  return found;
}

/**
 * The handles and timers that keep this process alive, described, leaving out
 * its own standard streams, and child processes and their pipes (those are
 * named by `leftoverProcesses`).
 */
export function leftoverHandles() {
  const handles = process._getActiveHandles();
  const childPipes = new Set();
  for (const handle of handles) {
    if (handle?.constructor?.name === 'ChildProcess') for (const pipe of handle.stdio ?? []) if (pipe) childPipes.add(pipe);
  }
  const own = new Set([process.stdin, process.stdout, process.stderr, process.channel]);
  const found = handles
    .filter((h) => h?.constructor?.name !== 'ChildProcess' && !own.has(h) && !childPipes.has(h) && isReferenced(h))
    .map(describeHandle);
  // Kinds that are neither handles listed above nor the process's own streams.
  const pending = { Timeout: 'timer', Immediate: 'immediate', FSEventWrap: 'file watcher', StatWatcher: 'file watcher', UDPWrap: 'UDP socket', MessagePort: 'message port' };
  const timers = describeTimers();
  let unnamedTimers = -timers.length;
  for (const type of process.getActiveResourcesInfo()) {
    if (type === 'Timeout') unnamedTimers++;
    else if (pending[type]) found.push(pending[type]);
  }
  found.push(...timers);
  for (let i = 0; i < unnamedTimers; i++) found.push('timer');
  return found;
}

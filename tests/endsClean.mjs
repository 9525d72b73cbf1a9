// Loaded with --import into every node test file that ctest runs, which also
// runs with --test-force-exit: once the file's tests and their clean-up are
// done, the test runner ends the process through process.exit. Before it does,
// this gives what the file started a few seconds to end by itself; whatever is
// still there then (processes, servers, sockets, timers) is named, the
// processes are ended, and the file fails. So a leftover shows within seconds
// as a failure of the file that left it, not as a hang until ctest's limit.
import { killProcesses, leftoverHandles, leftoverProcesses, trackTimers } from './leftovers.mjs';

trackTimers();

const GRACE_MS = 5000;
const POLL_MS = 50;
const exit = process.exit;

let ending = false;
process.exit = function exitWhenClean(code) {
  if (ending) return exit.call(process, code);
  ending = true;
  if (code !== undefined) process.exitCode = code;
  const deadline = Date.now() + GRACE_MS;
  // Unreferenced: a process with nothing else left ends by itself meanwhile,
  // with the test runner's exit code.
  const poll = setInterval(() => {
    const processes = leftoverProcesses();
    const handles = leftoverHandles();
    if (processes.length === 0 && handles.length === 0) return exit.call(process);
    if (Date.now() < deadline) return;
    clearInterval(poll);
    const lines = [
      ...processes.map((p) => `  process ${p.pid}: ${p.command}`),
      ...handles.map((h) => `  ${h}`)
    ];
    process.stderr.write(`\nLeft running ${GRACE_MS / 1000} s after this file's tests ended:\n${lines.join('\n')}\n`);
    killProcesses(processes);
    process.exitCode = 1;
    exit.call(process);
  }, POLL_MS);
  poll.unref();
};

// Preloaded into the services that start.mjs runs as child processes: the
// child's stdin is a pipe from start.mjs, which closes when start.mjs ends for
// any reason (a crash or SIGKILL included), so the child never outlives it.
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();

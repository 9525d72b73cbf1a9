// How long a test waits for something that should happen before it calls it a
// hang. Tests run on shared machines with as few as two cores and many other
// jobs, where a page or a program can be ten times slower than on an idle
// machine: a limit only ends a test that would otherwise wait forever, it does
// not time anything (speed goals are measured by the benchmarks).
export const HANG_MS = 300_000;

// For unit tests only: how long a test waits for something to happen before it
// calls it a hang, the same limit as every other suite's.
export { HANG_MS } from '../../../tests/limits.mjs';

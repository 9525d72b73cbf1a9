// Runs after each unit-test file's own clean-up: a process the file started
// and left running fails the file, named, and is ended. (The file's handles
// and timers end with its worker, which the test runner stops.)
import { afterAll, beforeAll } from 'vitest';
// Not the global timers: a file may leave fake ones installed.
import { setTimeout as sleep } from 'node:timers/promises';
import { killProcesses, leftoverProcesses } from '../../../tests/leftovers.mjs';

const GRACE_MS = 5000;

// Only processes the file started count: a worker may share its process with
// the test runner's own helpers.
let before = new Set<number>();
beforeAll(() => {
	before = new Set(leftoverProcesses().map((p) => p.pid));
});
const started = () => leftoverProcesses().filter((p) => !before.has(p.pid));

afterAll(async () => {
	const deadline = Date.now() + GRACE_MS;
	let left = started();
	while (left.length > 0 && Date.now() < deadline) {
		await sleep(50);
		left = started();
	}
	if (left.length === 0) return;
	killProcesses(left);
	throw new Error(`Left running ${GRACE_MS / 1000} s after this file's tests ended:\n${left.map((p) => `  process ${p.pid}: ${p.command}`).join('\n')}`);
}, GRACE_MS * 2);

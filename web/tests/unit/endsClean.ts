// Runs after each unit-test file's own clean-up: a process the file started
// and left running fails the file, named, and is ended. (The file's handles
// and timers end with its worker, which the test runner stops.)
import { afterAll } from 'vitest';
// Not the global timers: a file may leave fake ones installed.
import { setTimeout as sleep } from 'node:timers/promises';
import { killProcesses, leftoverProcesses } from '../../../tests/leftovers.mjs';

const GRACE_MS = 5000;

afterAll(async () => {
	const deadline = Date.now() + GRACE_MS;
	let left = leftoverProcesses();
	while (left.length > 0 && Date.now() < deadline) {
		await sleep(50);
		left = leftoverProcesses();
	}
	if (left.length === 0) return;
	killProcesses(left);
	throw new Error(`Left running ${GRACE_MS / 1000} s after this file's tests ended:\n${left.map((p) => `  process ${p.pid}: ${p.command}`).join('\n')}`);
}, GRACE_MS * 2);

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { quietTurnTaker, reading, whenQuiet } from './quiet';

const later = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

describe('waiting for the page to be quiet', () => {
	it.each([
		['a read under way', 0],
		['a read under way, then a quiet spell', 80]
	])('%s holds background work back until it has ended', async (_, ms) => {
		let finish = () => {};
		const read = reading(() => new Promise<void>((resolve) => (finish = resolve)));
		let settledAt = 0;
		const quiet = whenQuiet(ms).then(() => (settledAt = performance.now()));
		await later(120);
		expect(settledAt).toBe(0);
		finish();
		await read;
		const endedAt = performance.now();
		await quiet;
		expect(settledAt - endedAt).toBeGreaterThanOrEqual(ms - 1);
	});

	it('a read that fails ends as well', async () => {
		await expect(reading(() => Promise.reject(new Error('gone')))).rejects.toThrow('gone');
		await whenQuiet(0);
	});

	it('turns of background work wait for a read begun meanwhile', async () => {
		const turn = quietTurnTaker();
		const start = performance.now();
		while (performance.now() - start < 20);
		let finish = () => {};
		const read = reading(() => new Promise<void>((resolve) => (finish = resolve)));
		let turned = false;
		const taken = Promise.resolve(turn()).then(() => (turned = true));
		await later(120);
		expect(turned).toBe(false);
		finish();
		await read;
		await taken;
	});
});

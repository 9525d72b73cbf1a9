// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { NO_TOKEN, nextBackOff, tokenFetch } from './sync';

describe('nextBackOff', () => {
	const MIN = 60_000;
	it.each([
		// previous, random, expected
		[0, 0.5, 1000],
		[0, 0.999, 1998],
		[1000, 0, 1000],
		[1000, 1, 2000],
		[4 * MIN, 0.5, 6 * MIN],
		[6 * MIN, 0.9, 5 * MIN + 0.9 * 5 * MIN], // would pass ten minutes
		[10 * MIN, 0, 10 * MIN],
		[10 * MIN, 0.1, 5.5 * MIN]
	])('after %d ms with random %d waits %d ms', (previous, random, expected) => {
		expect(nextBackOff(previous, () => random)).toBeCloseTo(expected, 0);
	});

	it('never exceeds ten minutes however long it runs', () => {
		let delay = 0;
		for (let i = 0; i < 200; i++) {
			delay = nextBackOff(delay);
			expect(delay).toBeLessThanOrEqual(10 * MIN);
		}
		expect(delay).toBeGreaterThanOrEqual(5 * MIN);
	});
});

describe('tokenFetch', () => {
	it('fails at once without sending anything when no token is stored', async () => {
		const base = vi.fn();
		await expect(tokenFetch(() => null, base)('http://127.0.0.1:1/x')).rejects.toThrow(NO_TOKEN);
		expect(base).not.toHaveBeenCalled();
	});

	it('sends the raw token as Authorization and keeps other headers', async () => {
		const base = vi.fn(async () => new Response('{}'));
		await tokenFetch(() => 'abc.def', base)('http://127.0.0.1:1/x', {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' }
		});
		const init = (base.mock.calls[0] as unknown[])[1] as RequestInit;
		const headers = new Headers(init.headers);
		expect(headers.get('Authorization')).toBe('abc.def');
		expect(headers.get('Content-Type')).toBe('application/json');
		expect(init.method).toBe('POST');
	});
});

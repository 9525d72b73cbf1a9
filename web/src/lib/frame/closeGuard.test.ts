import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, removeFakeIpc, type FakeIpc } from './testing/fakeIpc';
import type { CloseHandler } from './closeGuard';

type Guard = typeof import('./closeGuard');

let ipc: FakeIpc;
let guard: Guard;

beforeEach(async () => {
	// The guard listens once per page; each test is a fresh page.
	vi.resetModules();
	ipc = installFakeIpc({ 'plugin:event|listen': () => 41, 'plugin:event|emit': () => null });
	guard = await import('./closeGuard');
});
afterEach(removeFakeIpc);

const closeListens = () =>
	ipc.calls.filter((c) => c.cmd === 'plugin:event|listen' && c.args.event === 'tenurist://close-requested');
const answers = () => ipc.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => c.args);

/** Starts the guard, asks the close question as the host does and waits for the answer. */
async function ask(question = 3): Promise<unknown> {
	await guard.startCloseGuard();
	const listenCall = closeListens()[0];
	const before = answers().length;
	ipc.fire(listenCall.args.handler, { event: 'tenurist://close-requested', id: 41, payload: { question, timeoutMs: 15000 } });
	await vi.waitFor(() => expect(answers().length).toBe(before + 1));
	return answers().at(-1);
}

describe('the answer to the close question', () => {
	const stay: CloseHandler = () => 'stay';
	const close: CloseHandler = () => 'close';
	it.each<[string, CloseHandler[], 'close' | 'stay']>([
		['no handler: close', [], 'close'],
		['every handler agrees', [close, () => undefined, async () => 'close' as const], 'close'],
		['one stay keeps the window', [close, stay, close], 'stay'],
		['an awaited stay', [async () => (await Promise.resolve(), 'stay' as const)], 'stay'],
		['an unknown answer lets it close', [() => 'later' as never], 'close'],
		['a failing handler does not hold the window', [() => { throw new Error('x'); }], 'close'],
		['a failing handler beside a stay', [() => Promise.reject(new Error('x')), stay], 'stay']
	])('%s', async (_name, handlers, expected) => {
		handlers.forEach((handler) => guard.onBeforeClose(handler));
		expect(await ask(3)).toEqual({ event: 'tenurist://close-answer', payload: { question: 3, listener: 41, answer: expected } });
	});
});

describe('handlers', () => {
	it('get the time the host waits, run together, and are removed by the function they return', async () => {
		const order: string[] = [];
		let releaseSlow!: () => void;
		const slow = new Promise<void>((resolve) => (releaseSlow = resolve));
		guard.onBeforeClose(async (question) => {
			order.push(`slow ${question.timeoutMs}`);
			await slow;
			order.push('slow done');
		});
		guard.onBeforeClose(() => void order.push('quick'));
		const remove = guard.onBeforeClose(() => 'stay');
		remove();

		const answered = ask(8);
		await vi.waitFor(() => expect(order).toEqual(['slow 15000', 'quick']));
		expect(answers()).toEqual([]);
		releaseSlow();
		expect(await answered).toMatchObject({ payload: { question: 8, answer: 'close' } });
		expect(order.at(-1)).toBe('slow done');
	});

	it('are asked again at the next question', async () => {
		let calls = 0;
		guard.onBeforeClose(() => (++calls === 1 ? 'stay' : 'close'));
		expect(await ask(1)).toMatchObject({ payload: { question: 1, answer: 'stay' } });
		expect(await ask(2)).toMatchObject({ payload: { question: 2, answer: 'close' } });
	});
});

describe('startCloseGuard', () => {
	it('listens once however often it is started', async () => {
		await Promise.all([guard.startCloseGuard(), guard.startCloseGuard()]);
		await guard.startCloseGuard();
		expect(closeListens()).toHaveLength(1);
	});

	it('does nothing outside the host', async () => {
		removeFakeIpc();
		await expect(guard.startCloseGuard()).resolves.toBeNull();
	});
});

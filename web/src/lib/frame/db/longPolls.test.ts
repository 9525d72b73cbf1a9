// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MAX_HELD, YIELD_AFTER_MS, withLongPollTurns } from './longPolls';

/** A server whose long polls stay open until answered or aborted; other requests answer at once. */
function heldServer() {
	const open = new Map<string, { answer: (body: string) => void }>();
	const sent: string[] = [];
	const fetch = vi.fn((input: RequestInfo | URL, init: RequestInit = {}) => {
		const url = String(input);
		sent.push(url);
		if (!url.includes('feed=longpoll')) return Promise.resolve(new Response('{"ok":true}'));
		return new Promise<Response>((resolve, reject) => {
			const abort = () => {
				open.delete(url);
				reject(new DOMException('The operation was aborted.', 'AbortError'));
			};
			if (init.signal?.aborted) return abort();
			init.signal?.addEventListener('abort', abort);
			open.set(url, { answer: (body) => (open.delete(url), resolve(new Response(body))) });
		});
	});
	return { fetch, open, sent };
}

// Each test's server gets its own origin: turns are counted per server.
let origin = 0;
const poll = (base: string, db: string, since = 0) => `${base}/${db}/_changes?feed=longpoll&since=${since}`;
const flush = () => new Promise((resolve) => setImmediate(resolve));

describe('long polls taking turns for the connections to one server', () => {
	let base: string;
	beforeEach(() => {
		base = `http://127.0.0.${++origin}:5984`;
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
	});
	afterEach(() => vi.useRealTimers());

	it('holds at most a few polls, so a write is sent at once while six databases poll', async () => {
		const server = heldServer();
		const send = withLongPollTurns(server.fetch);
		const dbs = ['project', 'parcel', 'righter', 'lqz', 'bdcqz', 'protocol'];
		const polls = dbs.map((db) => send(poll(base, db)));
		await flush();
		expect(server.open.size).toBe(MAX_HELD);

		const write = await send(`${base}/project/_bulk_docs`, { method: 'POST', body: '{}' });
		expect(await write.json()).toEqual({ ok: true });

		// A remote change answers a held poll with its body; a waiting poll is sent in its place.
		const first = [...server.open.keys()][0];
		server.open.get(first)!.answer('{"results":[{"seq":1}],"last_seq":1}');
		expect(await (await polls[0]).json()).toEqual({ results: [{ seq: 1 }], last_seq: 1 });
		await flush();
		expect(server.open.size).toBe(MAX_HELD);
		expect(server.open.has(poll(base, dbs[MAX_HELD]))).toBe(true);
		for (const { answer } of [...server.open.values()]) answer('{"results":[]}');
		await flush();
		for (const { answer } of [...server.open.values()]) answer('{"results":[]}');
		await Promise.all(polls);
	});

	it('gives a waiting poll its turn once a held one has waited long enough, answering that one with no changes', async () => {
		const server = heldServer();
		const send = withLongPollTurns(server.fetch);
		const held = Array.from({ length: MAX_HELD }, (_, i) => send(poll(base, `db${i}`, 7)));
		await flush();
		const waiting = send(poll(base, 'late'));
		await flush();
		expect(server.open.has(poll(base, 'late'))).toBe(false);

		await vi.advanceTimersByTimeAsync(YIELD_AFTER_MS);
		await flush();
		expect(server.open.has(poll(base, 'late'))).toBe(true);
		const answers = await Promise.all(held.slice(0, 1));
		// No last_seq: the database asks again from where it was, so no change is missed.
		expect(await answers[0].json()).toEqual({ results: [] });
		expect(server.open.size).toBe(MAX_HELD);

		server.open.get(poll(base, 'late'))!.answer('{"results":[],"last_seq":3}');
		expect(await (await waiting).json()).toEqual({ results: [], last_seq: 3 });
		for (const { answer } of [...server.open.values()]) answer('{"results":[]}');
		await Promise.all(held);
	});

	it('a poll its caller gives up rejects, whether held or still waiting, and frees its turn', async () => {
		const server = heldServer();
		const send = withLongPollTurns(server.fetch);
		const callers = Array.from({ length: MAX_HELD + 1 }, () => new AbortController());
		const polls = callers.map((caller, i) => send(poll(base, `db${i}`), { signal: caller.signal }));
		for (const p of polls) p.catch(() => undefined);
		await flush();

		callers[MAX_HELD].abort();
		await expect(polls[MAX_HELD]).rejects.toThrow(/abort/i);
		callers[0].abort();
		await expect(polls[0]).rejects.toThrow(/abort/i);
		await flush();
		expect(server.open.size).toBe(MAX_HELD - 1);
		const next = send(poll(base, 'next'));
		await flush();
		expect(server.open.has(poll(base, 'next'))).toBe(true);
		for (const { answer } of [...server.open.values()]) answer('{"results":[]}');
		await Promise.all([next, ...polls.slice(1, MAX_HELD)]);
	});
});

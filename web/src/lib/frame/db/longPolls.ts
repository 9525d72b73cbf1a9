// Live replication waits for remote changes with one long-poll request per
// database, held open by the document server until something changes. The
// browser opens at most six connections to one server, and the page keeps six
// databases in live sync: six held polls took every connection, so a local
// write queued behind them and left the page only after a reload.
//
// So at most `MAX_HELD` polls per server are held at a time, which leaves
// connections for writes, checkpoints and queries. A poll that has to wait
// gets its turn from the longest-held one once that has been held for
// `YIELD_AFTER_MS`: the held request is dropped and its database told "no
// changes yet", so it asks again from the same point and misses nothing.

type Fetch = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

export const MAX_HELD = 4;
export const YIELD_AFTER_MS = 3000;

interface Held {
	since: number;
	overdue: boolean;
	yieldTurn(): void;
	timer?: ReturnType<typeof setTimeout>;
}

interface Server {
	held: Set<Held>;
	waiting: { held: Held; start: () => void }[];
}

const servers = new Map<string, Server>();

const urlOf = (input: RequestInfo | URL) =>
	typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;

function isLongPoll(url: string): boolean {
	try {
		return new URL(url).searchParams.get('feed') === 'longpoll';
	} catch {
		return false;
	}
}

const abortError = () => new DOMException('The operation was aborted.', 'AbortError');

function serverOf(url: string): Server {
	const origin = new URL(url).origin;
	let server = servers.get(origin);
	if (!server) servers.set(origin, (server = { held: new Set(), waiting: [] }));
	return server;
}

/** Counts the poll as held from now and starts its clock. */
function hold(server: Server, held: Held): void {
	held.since = Date.now();
	server.held.add(held);
	held.timer = setTimeout(() => {
		held.overdue = true;
		if (server.waiting.length > 0) held.yieldTurn();
	}, YIELD_AFTER_MS);
}

function release(server: Server, held: Held): void {
	clearTimeout(held.timer);
	if (!server.held.delete(held)) return;
	while (server.held.size < MAX_HELD && server.waiting.length > 0) {
		const next = server.waiting.shift()!;
		hold(server, next.held);
		next.start();
	}
}

/** Asks the longest-held poll that is past its time to give its connection away. */
function yieldOne(server: Server): void {
	let oldest: Held | null = null;
	for (const held of server.held) if (held.overdue && (!oldest || held.since < oldest.since)) oldest = held;
	oldest?.yieldTurn();
}

/** Waits for a free turn (the poll is held once this settles); rejects when the caller gives up first. */
function takeTurn(server: Server, held: Held, signal?: AbortSignal | null): Promise<void> {
	if (signal?.aborted) return Promise.reject(abortError());
	if (server.held.size < MAX_HELD && server.waiting.length === 0) {
		hold(server, held);
		return Promise.resolve();
	}
	return new Promise((resolve, reject) => {
		const entry = {
			held,
			start: () => {
				signal?.removeEventListener('abort', give);
				resolve();
			}
		};
		const give = () => {
			const at = server.waiting.indexOf(entry);
			if (at >= 0) server.waiting.splice(at, 1);
			reject(abortError());
		};
		signal?.addEventListener('abort', give, { once: true });
		server.waiting.push(entry);
		yieldOne(server);
	});
}

/**
 * `baseFetch` with long polls kept within the server's share of connections.
 * Other requests pass straight through. A long poll's answer is read whole
 * before its connection counts as free, and handed on as a new response.
 */
export function withLongPollTurns(baseFetch: Fetch): Fetch {
	return async (input, init = {}) => {
		const url = urlOf(input);
		if (!isLongPoll(url)) return baseFetch(input, init);
		const server = serverOf(url);
		const callerSignal = init.signal ?? (input instanceof Request ? input.signal : null);
		const own = new AbortController();
		let yielded = false;
		const held: Held = {
			since: 0,
			overdue: false,
			yieldTurn: () => {
				yielded = true;
				own.abort();
			}
		};
		await takeTurn(server, held, callerSignal);
		const onCallerAbort = () => own.abort();
		callerSignal?.addEventListener('abort', onCallerAbort, { once: true });
		try {
			if (callerSignal?.aborted) throw abortError();
			const response = await baseFetch(input, { ...init, signal: own.signal });
			const body = await response.text();
			return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
		} catch (err) {
			if (yielded && !callerSignal?.aborted) {
				return new Response('{"results":[]}', { status: 200, headers: { 'Content-Type': 'application/json' } });
			}
			throw err;
		} finally {
			callerSignal?.removeEventListener('abort', onCallerAbort);
			release(server, held);
		}
	};
}

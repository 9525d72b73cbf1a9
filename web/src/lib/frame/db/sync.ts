// Replication helpers: the token-carrying fetch and the retry back-off.
import { getToken } from '$lib/frame/api/client';
import { withLongPollTurns } from './longPolls';

export const NO_TOKEN = 'No token available';

const FIRST_CEILING_MS = 2000;
const MAX_MS = 10 * 60 * 1000;
const FLOOR_AFTER_MAX_MS = 5 * 60 * 1000;

/**
 * Delay before the next retry given the previous one (0 before the first):
 * under 2 s first, then between the previous delay and twice it, and once
 * that would pass ten minutes, somewhere between five and ten minutes.
 */
export function nextBackOff(previous: number, random: () => number = Math.random): number {
	if (!(previous > 0)) return random() * FIRST_CEILING_MS;
	const next = previous * (1 + random());
	if (next > MAX_MS) return FLOOR_AFTER_MAX_MS + random() * (MAX_MS - FLOOR_AFTER_MAX_MS);
	return next;
}

export type TokenSource = () => string | null | undefined;

/** The login token as the API client keeps it; null without one, or without storage to hold one. */
export function storedToken(): string | null {
	try {
		return getToken();
	} catch {
		return null;
	}
}

type Fetch = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

/**
 * Every request to the document server carries the login token as the raw
 * Authorization value; without a token nothing is sent and the attempt fails
 * at once, which the replication counts as a failure and backs off from.
 * Long polls take turns for the server's connections (see `longPolls`).
 */
export function tokenFetch(getToken: TokenSource, baseFetch?: Fetch): Fetch {
	const send = withLongPollTurns((input, init) => (baseFetch ?? globalThis.fetch)(input, init));
	return (input, init = {}) => {
		const token = getToken();
		if (!token) return Promise.reject(new Error(NO_TOKEN));
		const headers = new Headers(init.headers);
		headers.set('Authorization', token);
		return send(input, { ...init, headers });
	};
}

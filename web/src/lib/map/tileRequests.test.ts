import { describe, expect, it } from 'vitest';
import { fetchTile, routeTiles } from './tileRequests';

const TILE = 'http://tiles.test/base/v1/img/9/1/2?token=t';

/** A fetch that answers when told to, and gives the signal it was sent with. */
function pendingFetch() {
	const sent: { url?: string; signal?: AbortSignal } = {};
	let answer: (response: Response) => void = () => {};
	const send = ((url: string, init: RequestInit) => {
		sent.url = url;
		sent.signal = init.signal!;
		return new Promise<Response>((resolve, reject) => {
			answer = resolve;
			init.signal!.addEventListener('abort', () => reject(init.signal!.reason));
		});
	}) as unknown as typeof fetch;
	return { sent, send, answer: (response: Response) => answer(response) };
}

describe('base-map tile requests', () => {
	it.each([
		['Tile', TILE, `tile+${TILE}`],
		['Tile', TILE.replace('http:', 'https:'), `tile+${TILE.replace('http:', 'https:')}`],
		['Style', TILE, undefined],
		['Tile', 'tenurist://app/tile.png', undefined]
	] as const)('a %s request for %s goes to %s', (kind, url, routed) => {
		expect(routeTiles(url, kind)?.url).toBe(routed);
	});

	it('fetches the tile itself and answers its bytes', async () => {
		const { sent, send, answer } = pendingFetch();
		const loading = fetchTile({ url: `tile+${TILE}` }, new AbortController(), send);
		answer(new Response(new Uint8Array([1, 2, 3]), { headers: { 'Cache-Control': 'max-age=60' } }));
		const result = await loading;
		expect(sent.url).toBe(TILE);
		expect([...new Uint8Array(result.data)]).toEqual([1, 2, 3]);
		expect(result.cacheControl).toBe('max-age=60');
	});

	it('answers a failed tile with its status', async () => {
		const { send, answer } = pendingFetch();
		const loading = fetchTile({ url: `tile+${TILE}` }, new AbortController(), send);
		answer(new Response('', { status: 404, statusText: 'Not Found' }));
		await expect(loading).rejects.toMatchObject({ status: 404 });
	});

	// The renderer's reason for a cancel carries the renderer in its stack; what
	// the engine keeps of a cancelled fetch must not reach it.
	it('cancels the fetch with a reason of its own when the renderer cancels', async () => {
		const reasons = [];
		for (let i = 0; i < 2; i++) {
			const { sent, send } = pendingFetch();
			const renderer = new AbortController();
			const loading = fetchTile({ url: `tile+${TILE}` }, renderer, send);
			renderer.abort();
			await expect(loading).rejects.toMatchObject({ name: 'AbortError' });
			expect(sent.signal!.aborted).toBe(true);
			expect(sent.signal!.reason).not.toBe(renderer.signal.reason);
			reasons.push(sent.signal!.reason);
		}
		expect(reasons[0]).toBe(reasons[1]);
	});

	it('sends nothing for a request the renderer cancelled already', async () => {
		const { sent, send } = pendingFetch();
		const renderer = new AbortController();
		renderer.abort();
		await expect(fetchTile({ url: `tile+${TILE}` }, renderer, send)).rejects.toMatchObject({ name: 'AbortError' });
		expect(sent.url).toBeUndefined();
	});
});

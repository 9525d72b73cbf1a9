import { AJAXError, addProtocol, type GetResourceResponse, type RequestParameters, type ResourceType } from 'maplibre-gl';

// The renderer cancels a tile it no longer needs (the view moved on, the map is
// removed) with its own AbortController, whose reason is an error made right
// there: its stack keeps every frame's receiver, the map among them. The
// engine keeps a cancelled response's body stream, with its signal and that
// reason, long after the map is removed, so each removed map (its canvas,
// style, sources and tiles) stayed alive. Base-map tiles are therefore fetched
// here, with a signal of our own that is cancelled with a reason made once.
const CANCELLED = new DOMException('瓦片请求已取消', 'AbortError');

const PREFIX = 'tile+';

/** Sends the renderer's http(s) tile requests through {@link fetchTile}. */
export function routeTiles(url: string, resourceType?: ResourceType): { url: string } | undefined {
	return resourceType === 'Tile' && /^https?:\/\//.test(url) ? { url: PREFIX + url } : undefined;
}

export async function fetchTile(
	params: RequestParameters,
	controller: AbortController,
	send: typeof fetch = fetch
): Promise<GetResourceResponse<ArrayBuffer>> {
	if (controller.signal.aborted) throw CANCELLED;
	const own = new AbortController();
	const cancel = () => own.abort(CANCELLED);
	controller.signal.addEventListener('abort', cancel, { once: true });
	try {
		const url = params.url.startsWith(PREFIX) ? params.url.slice(PREFIX.length) : params.url;
		const response = await send(url, {
			headers: params.headers,
			credentials: params.credentials,
			cache: params.cache,
			referrerPolicy: params.referrerPolicy,
			signal: own.signal
		});
		if (!response.ok) throw new AJAXError(response.status, response.statusText, url, await response.blob());
		const data = await response.arrayBuffer();
		if (own.signal.aborted) throw CANCELLED;
		return {
			data,
			cacheControl: response.headers.get('Cache-Control'),
			expires: response.headers.get('Expires'),
			etag: response.headers.get('ETag') ?? undefined
		};
	} finally {
		controller.signal.removeEventListener('abort', cancel);
	}
}

let registered = false;

/** Registers {@link fetchTile} with the renderer (once per page). */
export function registerTileRequests(): void {
	if (registered) return;
	registered = true;
	for (const scheme of ['http', 'https']) addProtocol(PREFIX + scheme, fetchTile);
}

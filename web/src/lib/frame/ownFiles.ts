/**
 * The web view's Fetch API refuses our own custom scheme, so files of the page's own
 * origin are read with XMLHttpRequest. The router's new-build check reads the version
 * record with fetch(); that one request is answered through XMLHttpRequest instead.
 */

export const VERSION_FILE = '/_app/version.json';

interface PageLocation {
  protocol: string;
  host: string;
  href: string;
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/** True for a GET of the version record on the page's own origin (custom schemes have origin "null"). */
export function isOwnVersionRequest(input: RequestInfo | URL, method: string | undefined, here: PageLocation): boolean {
  if (method && method.toUpperCase() !== 'GET') return false;
  let url: URL;
  try {
    url = new URL(requestUrl(input), here.href);
  } catch {
    return false;
  }
  return url.protocol === here.protocol && url.host === here.host && url.pathname.endsWith(VERSION_FILE);
}

/** Reads a file of the page's own origin, bypassing the HTTP cache. */
export function readOwnFile(url: string): Promise<{ status: number; text: string }> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.setRequestHeader('Cache-Control', 'no-cache');
    xhr.setRequestHeader('Pragma', 'no-cache');
    xhr.onload = () => resolve({ status: xhr.status, text: xhr.responseText });
    xhr.onerror = () => reject(new Error('cannot read ' + url));
    xhr.send();
  });
}

export function installOwnOriginFetch(win: Window & typeof globalThis = window): void {
  const nativeFetch = win.fetch.bind(win);
  win.fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const method = init?.method ?? (input instanceof Request ? input.method : undefined);
    if (!isOwnVersionRequest(input, method, win.location)) return nativeFetch(input, init);
    const url = new URL(requestUrl(input), win.location.href);
    // Custom schemes may report status 0 for a served file.
    const { status, text } = await readOwnFile(url.href);
    if (status === 0 && text === '') throw new TypeError('cannot read ' + url.href);
    return new Response(text, {
      status: status >= 200 && status <= 599 ? status : 200,
      headers: { 'Content-Type': 'application/json' }
    });
  };
}

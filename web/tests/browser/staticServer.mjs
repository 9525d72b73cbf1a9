// Serves web/build with the host's lookup rules: strip one trailing "/", percent-decode,
// then try the name, name + ".html", name + "/index.html", else "index.html".
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
  '.png': 'image/png',
  '.ico': 'image/webp',
  '.wasm': 'application/wasm'
};

async function isFile(root, name) {
  const path = normalize(join(root, name));
  if (path !== root && !path.startsWith(root + sep)) return null;
  try {
    return (await stat(path)).isFile() ? path : null;
  } catch {
    return null;
  }
}

export async function lookup(root, urlPath) {
  let path = urlPath.endsWith('/') ? urlPath.slice(0, -1) : urlPath;
  try {
    path = decodeURIComponent(path);
  } catch {
    // leave undecodable text as it is
  }
  const name = path === '' ? 'index.html' : path.slice(1);
  for (const candidate of [name, name + '.html', name + '/index.html', 'index.html']) {
    const file = await isFile(root, candidate);
    if (file) return { name: candidate, file };
  }
  throw new Error('index.html missing in ' + root);
}

/**
 * @param {string} root the build folder
 * @param {{ overrides?: Map<string, string> }} options answers for exact names (e.g. a new version record)
 */
export async function startStaticServer(root, options = {}) {
  const overrides = options.overrides ?? new Map();
  const served = [];
  const server = createServer(async (req, res) => {
    try {
      const { pathname } = new URL(req.url ?? '/', 'http://x');
      const { name, file } = await lookup(root, pathname);
      served.push({ path: pathname, name });
      if (site.refuse(name)) {
        res.writeHead(404).end();
        return;
      }
      const body = overrides.has(name) ? overrides.get(name) : await readFile(file);
      if (site.servedOnce.delete(name)) overrides.delete(name);
      res.writeHead(200, { 'Content-Type': TYPES[extname(name)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(body);
    } catch (error) {
      res.writeHead(500).end(String(error));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const site = {
    origin: `http://127.0.0.1:${server.address().port}`,
    served,
    overrides,
    /** Names answered with 404, to stand for files gone after a new build. */
    refuse: () => false,
    /** Names whose override is dropped after it has been served once. */
    servedOnce: new Set(),
    close: () => new Promise((resolve) => server.close(resolve))
  };
  return site;
}

// Small HTTP plumbing shared by the stand-in services: origin checks for CORS,
// JSON bodies and replies, and a listen helper that reports the bound port.
import crypto from 'node:crypto';
import http from 'node:http';

// Compares a given secret with the expected one in constant time, whatever their lengths.
export function sameSecret(a, b) {
  const x = crypto.createHash('sha256').update(String(a)).digest();
  const y = crypto.createHash('sha256').update(String(b)).digest();
  return crypto.timingSafeEqual(x, y);
}

// The page runs on the host's private scheme; browser tests serve it from a
// loopback port. Only those origins get CORS answers, so a web page elsewhere
// cannot drive these services through a developer's browser.
const LOOPBACK_ORIGIN = /^https?:\/\/(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|localhost|\[::1\])(:\d{1,5})?$/;
const APP_ORIGIN = 'tenurist://app';

export function isAllowedOrigin(origin, extra = []) {
  if (!origin) return false;
  return origin === APP_ORIGIN || LOOPBACK_ORIGIN.test(origin) || extra.includes(origin);
}

// Adds the CORS headers for an allowed origin; answers a preflight and returns
// true when the request was one (the caller then stops).
export function applyCors(req, res, extraOrigins = []) {
  const origin = req.headers.origin;
  if (isAllowedOrigin(origin, extraOrigins)) {
    res.setHeader('Access-Control-Allow-Origin', origin);
    res.setHeader('Vary', 'Origin');
    res.setHeader('Access-Control-Allow-Credentials', 'true');
    res.setHeader('Access-Control-Expose-Headers', 'Content-Type, Content-Length, ETag');
  }
  if (req.method !== 'OPTIONS' || !req.headers['access-control-request-method']) return false;
  if (isAllowedOrigin(origin, extraOrigins)) {
    res.setHeader('Access-Control-Allow-Methods', 'GET, HEAD, POST, PUT, DELETE, OPTIONS');
    res.setHeader(
      'Access-Control-Allow-Headers',
      req.headers['access-control-request-headers'] || 'Authorization, Content-Type',
    );
    res.setHeader('Access-Control-Max-Age', '600');
    res.writeHead(204);
  } else {
    res.writeHead(403);
  }
  res.end();
  return true;
}

export function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length });
  res.end(body);
}

export function sendBytes(res, status, contentType, bytes, extraHeaders = {}) {
  res.writeHead(status, { 'Content-Type': contentType, 'Content-Length': bytes.length, ...extraHeaders });
  res.end(bytes);
}

export class HttpError extends Error {
  constructor(status, body) {
    super(body?.msg || body?.error || `HTTP ${status}`);
    this.status = status;
    this.body = body;
  }
}

// Registration pictures arrive as data URLs of a few megabytes at most.
const MAX_BODY = 25 * 1024 * 1024;

export async function readJsonBody(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > MAX_BODY) throw new HttpError(413, { code: 0, msg: '请求体过大' });
    chunks.push(chunk);
  }
  if (size === 0) return {};
  try {
    const value = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    return value !== null && typeof value === 'object' ? value : {};
  } catch {
    throw new HttpError(400, { code: 0, msg: '请求体不是有效的JSON' });
  }
}

// Runs an async handler per request; a thrown HttpError becomes its JSON reply
// and anything else a 500 with the business API's error record.
export function createJsonServer(handler, { extraOrigins = [] } = {}) {
  return http.createServer(async (req, res) => {
    try {
      if (applyCors(req, res, extraOrigins)) return;
      await handler(req, res);
    } catch (err) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (err instanceof HttpError) sendJson(res, err.status, err.body);
      else {
        console.error('standin error:', err);
        sendJson(res, 500, { code: 0, msg: '服务器错误' });
      }
    }
  });
}

// Listens on 127.0.0.1 and resolves with the port actually bound (port 0 picks
// a free one).
export function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

export function closeServer(server) {
  return new Promise((resolve) => {
    if (!server.listening) return resolve();
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}

// A small S3-compatible object store for tests and the local run: PUT, GET,
// HEAD and DELETE of objects under /{bucket}/{key}, every request checked
// against an AWS signature version 4 made with the configured keys.
//
//   node server.mjs --port N --data DIR --bucket B --region R --access-key K --secret-key S [--public-read]
//
// Prints "listening on <port>" once ready (port 0 picks a free port).
import { createServer } from 'node:http';
import { createHash, createHmac, timingSafeEqual } from 'node:crypto';
import { mkdirSync, promises as fs } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const MAX_BODY = 512 * 1024 * 1024;
const MAX_CLOCK_SKEW_MS = 15 * 60 * 1000;

export function parseArgs(argv) {
  const opts = { port: 0, publicRead: false };
  const names = { '--port': 'port', '--data': 'data', '--bucket': 'bucket', '--region': 'region',
    '--access-key': 'accessKey', '--secret-key': 'secretKey', '--host': 'host' };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--public-read') opts.publicRead = true;
    else if (names[argv[i]] && i + 1 < argv.length) opts[names[argv[i]]] = argv[++i];
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  for (const k of ['data', 'bucket', 'region', 'accessKey', 'secretKey']) {
    if (!opts[k]) throw new Error(`missing --${k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())}`);
  }
  opts.port = Number(opts.port);
  return opts;
}

const sha256 = (data) => createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => createHmac('sha256', key).update(data).digest();

// SigV4 encoding of one path segment or query component.
export function uriEncode(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

function canonicalQuery(search) {
  const params = [...new URLSearchParams(search)].map(([k, v]) => [uriEncode(k), uriEncode(v)]);
  params.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0));
  return params.map(([k, v]) => `${k}=${v}`).join('&');
}

function parseAuthorization(header) {
  const m = /^AWS4-HMAC-SHA256 (.+)$/.exec(header || '');
  if (!m) return null;
  const parts = {};
  for (const item of m[1].split(',')) {
    const eq = item.indexOf('=');
    if (eq > 0) parts[item.slice(0, eq).trim()] = item.slice(eq + 1).trim();
  }
  if (!parts.Credential || !parts.SignedHeaders || !parts.Signature) return null;
  const [accessKey, day, region, service, terminal] = parts.Credential.split('/');
  return { accessKey, day, region, service, terminal, signedHeaders: parts.SignedHeaders.split(';'), signature: parts.Signature };
}

function amzDateMs(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  return m ? Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : NaN;
}

// Checks the request's signature; returns null when it holds, else a reason.
export function verifySignature(req, canonicalUri, search, body, opts, now = Date.now()) {
  const auth = parseAuthorization(req.headers.authorization);
  if (!auth) return 'missing or malformed Authorization';
  const amzDate = req.headers['x-amz-date'];
  const payloadHash = req.headers['x-amz-content-sha256'];
  if (!amzDate || !payloadHash) return 'missing x-amz-date or x-amz-content-sha256';
  if (Math.abs(now - amzDateMs(amzDate)) > MAX_CLOCK_SKEW_MS) return 'request time too skewed';
  if (auth.accessKey !== opts.accessKey || auth.day !== amzDate.slice(0, 8) || auth.region !== opts.region ||
      auth.service !== 's3' || auth.terminal !== 'aws4_request') return 'bad credential scope';
  for (const h of ['host', 'x-amz-date', 'x-amz-content-sha256']) {
    if (!auth.signedHeaders.includes(h)) return `header ${h} not signed`;
  }
  if (payloadHash !== 'UNSIGNED-PAYLOAD' && payloadHash !== sha256(body)) return 'payload hash mismatch';
  const headers = auth.signedHeaders.map((h) => {
    const v = req.headers[h];
    return `${h}:${(Array.isArray(v) ? v.join(',') : v ?? '').trim().replace(/\s+/g, ' ')}\n`;
  }).join('');
  const canonical = [req.method, canonicalUri, canonicalQuery(search), headers, auth.signedHeaders.join(';'), payloadHash].join('\n');
  const scope = `${auth.day}/${auth.region}/s3/aws4_request`;
  const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonical)].join('\n');
  let key = hmac('AWS4' + opts.secretKey, auth.day);
  key = hmac(key, auth.region);
  key = hmac(key, 's3');
  key = hmac(key, 'aws4_request');
  const expected = Buffer.from(hmac(key, toSign).toString('hex'));
  const given = Buffer.from(auth.signature);
  if (expected.length !== given.length || !timingSafeEqual(expected, given)) return 'signature does not match';
  return null;
}

// Objects are kept flat, one file per key named by its encoding, so no key can
// reach outside the data folder.
function objectFile(opts, key) {
  return path.join(opts.data, encodeURIComponent(key).replace(/\./g, '%2E'));
}

export function canonicalPath(bucket, key) {
  return `/${uriEncode(bucket)}/${key.split('/').map(uriEncode).join('/')}`;
}

function splitKey(rawPath, bucket) {
  const prefix = `/${uriEncode(bucket)}/`;
  if (!rawPath.startsWith(prefix)) return null;
  let key;
  try {
    key = decodeURIComponent(rawPath.slice(prefix.length));
  } catch {
    return null;
  }
  if (!key || key.startsWith('/') || /[\u0000-\u001f\u007f]/.test(key)) return null;
  if (key.split('/').some((s) => s === '' || s === '.' || s === '..')) return null;
  return key;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) {
        reject(new Error('body too large'));
        req.destroy();
      } else chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

const xmlError = (code, message) =>
  `<?xml version="1.0" encoding="UTF-8"?><Error><Code>${code}</Code><Message>${message}</Message></Error>`;

export function createStore(opts) {
  mkdirSync(opts.data, { recursive: true });
  return createServer(async (req, res) => {
    const send = (status, body = '', headers = {}) => {
      res.writeHead(status, { 'Access-Control-Allow-Origin': '*', ...headers });
      res.end(body);
    };
    try {
      const q = req.url.indexOf('?');
      const rawPath = q < 0 ? req.url : req.url.slice(0, q);
      const search = q < 0 ? '' : req.url.slice(q + 1);
      if (req.method === 'OPTIONS') {
        return send(204, '', { 'Access-Control-Allow-Methods': 'GET, HEAD', 'Access-Control-Allow-Headers': '*' });
      }
      const key = splitKey(rawPath, opts.bucket);
      if (key === null) return send(400, xmlError('InvalidObjectName', 'bad bucket or key'));
      const body = await readBody(req);
      const anonymousRead = opts.publicRead && (req.method === 'GET' || req.method === 'HEAD') && !req.headers.authorization;
      if (!anonymousRead) {
        // Signed over the path as S3 rebuilds it from the key, not as sent: a
        // client whose encoding differs from S3's must fail here too.
        const reason = verifySignature(req, canonicalPath(opts.bucket, key), search, body, opts);
        if (reason) return send(403, xmlError('SignatureDoesNotMatch', reason));
      }
      const file = objectFile(opts, key);
      if (req.method === 'PUT') {
        const type = req.headers['content-type'] || 'application/octet-stream';
        // Both files are renamed into place whole, the object last, so a store
        // stopped half-way keeps the previous object (or none) readable.
        await fs.writeFile(file + '.tmp', body);
        await fs.writeFile(file + '.meta.tmp', JSON.stringify({ type }));
        await fs.rename(file + '.meta.tmp', file + '.meta');
        await fs.rename(file + '.tmp', file);
        return send(200, '', { ETag: `"${createHash('md5').update(body).digest('hex')}"` });
      }
      if (req.method === 'GET' || req.method === 'HEAD') {
        let data, meta;
        try {
          data = await fs.readFile(file);
          meta = JSON.parse(await fs.readFile(file + '.meta', 'utf8'));
        } catch {
          return send(404, req.method === 'HEAD' ? '' : xmlError('NoSuchKey', 'no such key'));
        }
        const headers = { 'Content-Type': meta.type, 'Content-Length': data.length };
        res.writeHead(200, { 'Access-Control-Allow-Origin': '*', ...headers });
        return res.end(req.method === 'HEAD' ? undefined : data);
      }
      if (req.method === 'DELETE') {
        await fs.rm(file, { force: true });
        await fs.rm(file + '.meta', { force: true });
        return send(204);
      }
      return send(405, xmlError('MethodNotAllowed', 'method not allowed'));
    } catch (err) {
      if (!res.headersSent) send(500, xmlError('InternalError', 'internal error'));
      else res.destroy();
    }
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
  const server = createStore(opts);
  server.listen(opts.port, opts.host || '127.0.0.1', () => {
    process.stdout.write(`listening on ${server.address().port}\n`);
  });
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdout.on('error', () => {});
}

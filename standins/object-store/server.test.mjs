// The object store checks signatures the way S3 does, so a client that passes
// here signs what a real store would accept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, createHmac } from 'node:crypto';
import { request } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { createStore, uriEncode } from './server.mjs';

const opts = { bucket: 'vqz', region: 'test-region', accessKey: 'ak', secretKey: 'sk' };
let server;
let port;
let dataDir;

before(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), 'object-store-test-'));
  server = createStore({ ...opts, data: dataDir });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
});

after(() => {
  server.close();
  rmSync(dataDir, { recursive: true, force: true });
});

const sha256 = (data) => createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => createHmac('sha256', key).update(data).digest();

// Sends a request whose path goes on the wire as `wirePath` and is signed as
// `signedPath` (the same unless a test wants them to differ).
function send({ method, wirePath, signedPath = wirePath, body = '', contentType, secret = opts.secretKey }) {
  const amzDate = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
  const day = amzDate.slice(0, 8);
  const host = `127.0.0.1:${port}`;
  const payloadHash = sha256(body);
  const headers = { host, 'x-amz-content-sha256': payloadHash, 'x-amz-date': amzDate };
  if (contentType) headers['content-type'] = contentType;
  const names = Object.keys(headers).sort();
  const canonical = [method, signedPath, '', names.map((n) => `${n}:${headers[n]}\n`).join(''), names.join(';'), payloadHash].join('\n');
  const scope = `${day}/${opts.region}/s3/aws4_request`;
  const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonical)].join('\n');
  let key = hmac('AWS4' + secret, day);
  for (const part of [opts.region, 's3', 'aws4_request']) key = hmac(key, part);
  headers.authorization = `AWS4-HMAC-SHA256 Credential=${opts.accessKey}/${scope}, SignedHeaders=${names.join(';')}, ` +
    `Signature=${hmac(key, toSign).toString('hex')}`;
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path: wirePath, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const objectPath = (key) => `/vqz/${key.split('/').map(uriEncode).join('/')}`;

test('put, get and delete under a key with Chinese characters and reserved signs', async () => {
  const key = "vqz/张三/fj/合同 (副本)!'*.pdf";
  const put = await send({ method: 'PUT', wirePath: objectPath(key), body: 'pdf bytes', contentType: 'application/pdf' });
  assert.equal(put.status, 200);
  const got = await send({ method: 'GET', wirePath: objectPath(key) });
  assert.equal(got.status, 200);
  assert.equal(got.type, 'application/pdf');
  assert.equal(got.body.toString(), 'pdf bytes');
  assert.equal((await send({ method: 'DELETE', wirePath: objectPath(key) })).status, 204);
  assert.equal((await send({ method: 'GET', wirePath: objectPath(key) })).status, 404);
});

test('a signature over a path that S3 would encode otherwise is refused', async () => {
  const cases = [
    // Lower-case escapes: S3 signs upper-case ones.
    { name: 'lower-case escapes', wirePath: '/vqz/%e6%9e%97.txt' },
    // Sub-delimiters left bare: S3 signs them escaped.
    { name: 'bare parentheses', wirePath: '/vqz/a(1).txt' },
  ];
  for (const c of cases) {
    const res = await send({ method: 'PUT', wirePath: c.wirePath, body: 'x' });
    assert.equal(res.status, 403, c.name);
  }
  // The same objects signed over S3's form of the path are accepted.
  assert.equal((await send({ method: 'PUT', wirePath: '/vqz/%e6%9e%97.txt', signedPath: '/vqz/%E6%9E%97.txt', body: 'x' })).status, 200);
  assert.equal((await send({ method: 'PUT', wirePath: '/vqz/a(1).txt', signedPath: '/vqz/a%281%29.txt', body: 'x' })).status, 200);
});

test('wrong secret, unsafe keys and unsigned requests are refused', async () => {
  assert.equal((await send({ method: 'PUT', wirePath: '/vqz/a.txt', body: 'x', secret: 'other' })).status, 403);
  for (const wirePath of ['/vqz/a/../b', '/vqz/a//b', '/vqz/', '/other/a.txt', '/vqz/a%01b']) {
    assert.equal((await send({ method: 'PUT', wirePath, body: 'x' })).status, 400, wirePath);
  }
  const anonymous = await new Promise((resolve, reject) => {
    request({ host: '127.0.0.1', port, method: 'GET', path: '/vqz/a.txt' }, (res) => {
      res.resume();
      resolve(res.statusCode);
    }).on('error', reject).end();
  });
  assert.equal(anonymous, 403);
});

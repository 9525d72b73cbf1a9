// The HTTP plugin against a local server on one of the build's back-end
// origins: a request prepared, sent and its body read; redirects that leave
// the scope are not followed.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { launchApp } from './driver.mjs';

const settings = JSON.parse(readFileSync(process.env.TENURIST_DEPLOYMENT_FILE, 'utf8'));
const origin = new URL(settings.pictureOrigin);
const loopback = origin.protocol === 'http:' && origin.hostname === '127.0.0.1';
const requests = [];
let server;
let app;

before(async () => {
  if (!loopback) return;
  server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      requests.push(request.url);
      if (request.url === '/away') {
        response.writeHead(302, { Location: 'https://example.com/stolen' });
        response.end();
      } else if (request.url === '/moved') {
        response.writeHead(302, { Location: `${settings.pictureOrigin}/echo?moved=1` });
        response.end();
      } else {
        response.writeHead(200, { 'Content-Type': 'application/json', 'X-Reply': 'yes' });
        response.end(JSON.stringify({ method: request.method, url: request.url, test: request.headers['x-test'] ?? null, body }));
      }
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(Number(origin.port), '127.0.0.1', resolve);
  });
  app = await launchApp();
});

after(async () => {
  if (app) await app.close();
  server?.close();
});

async function fetchThrough(clientConfig) {
  return app.evaluate(`(async () => {
    const ipc = window.__TENURIST_IPC__;
    const call = (name, args) => ipc.invoke(name, args, ipc.invokeKey);
    const rid = await call('plugin:http|fetch', { clientConfig: ${JSON.stringify(clientConfig)} });
    try {
      const response = await call('plugin:http|fetch_send', { rid });
      const body = atob(await call('plugin:http|fetch_read_body', { rid }));
      return { ok: true, rid, response, body };
    } catch (error) {
      return { ok: false, rid, error };
    }
  })()`);
}

test('a request goes out with its method, headers and body, and its reply comes back', { skip: !loopback && 'the picture origin is not on loopback' }, async () => {
  const get = await fetchThrough({ method: 'GET', url: `${settings.pictureOrigin}/echo?x=1`, headers: [['X-Test', 'v1']] });
  assert.equal(get.ok, true, get.error?.message);
  assert.equal(get.response.status, 200);
  assert.equal(get.response.rid, get.rid);
  assert.equal(get.response.url, `${settings.pictureOrigin}/echo?x=1`);
  assert.ok(get.response.headers.some(([name, value]) => name.toLowerCase() === 'x-reply' && value === 'yes'));
  assert.deepEqual(JSON.parse(get.body), { method: 'GET', url: '/echo?x=1', test: 'v1', body: '' });

  const post = await fetchThrough({ method: 'POST', url: `${settings.pictureOrigin}/echo`, data: btoa('hello') });
  assert.equal(post.ok, true, post.error?.message);
  assert.deepEqual(JSON.parse(post.body), { method: 'POST', url: '/echo', test: null, body: 'hello' });
});

test('redirects are followed only inside the scope', { skip: !loopback && 'the picture origin is not on loopback' }, async () => {
  const inside = await fetchThrough({ method: 'GET', url: `${settings.pictureOrigin}/moved` });
  assert.equal(inside.ok, true, inside.error?.message);
  assert.equal(inside.response.url, `${settings.pictureOrigin}/echo?moved=1`);
  assert.deepEqual(requests.slice(-2), ['/moved', '/echo?moved=1']);

  const outside = await fetchThrough({ method: 'GET', url: `${settings.pictureOrigin}/away` });
  assert.deepEqual({ ok: outside.ok, error: outside.error },
    { ok: false, error: { code: 'refused', message: 'url not allowed on the configured scope: https://example.com/stolen' } });
});

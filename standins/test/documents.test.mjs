import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { DATABASE_NAMES, PouchDB } from '../documents/server.mjs';
import { APP_ORIGIN, call, login, startForTest } from './helpers.mjs';
import { HANG_MS } from '../../tests/limits.mjs';

const LocalDb = PouchDB.defaults({ adapter: 'memory', prefix: 'client-' });

// A remote handle that adds the token to every request, as the page's fetch hook does.
function remote(url, token) {
  return new PouchDB(url, {
    fetch: (u, opts) => {
      opts.headers.set('Authorization', token);
      return PouchDB.fetch(u, opts);
    },
  });
}

describe('document server', () => {
  let s;
  let token;
  before(async () => {
    s = await startForTest();
    token = (await login(s)).token;
  });
  after(() => s.stop());

  test('serves one database per record kind', async () => {
    const all = await call(s.urls.documentDb, '/_all_dbs', { token });
    assert.equal(all.status, 200);
    for (const name of DATABASE_NAMES) assert.ok(all.body.includes(name), name);
    for (const name of DATABASE_NAMES) {
      const info = await call(s.urls.documentDb, `/${name}`, { token });
      assert.deepEqual([info.status, info.body.db_name], [200, name]);
    }
  });

  test('refuses requests without a valid login token', async () => {
    for (const [name, auth] of [['no token', undefined], ['an unknown token', 'f'.repeat(64)], ['a scheme word', `Bearer ${token}`]]) {
      for (const [method, path] of [['GET', '/vqz_parcel'], ['GET', '/vqz_parcel/_changes'], ['PUT', '/vqz_parcel/x'], ['GET', '/_all_dbs']]) {
        const res = await call(s.urls.documentDb, path, { method, token: auth, body: method === 'PUT' ? { a: 1 } : undefined });
        assert.equal(res.status, 401, `${name}: ${method} ${path}`);
      }
    }
    const replication = await LocalDb('refused').replicate.from(remote(`${s.urls.documentDb}/vqz_parcel`, 'bad')).catch((e) => e);
    assert.equal(replication.status, 401);
  });

  test('replicates to and from the server with the token', async () => {
    const url = `${s.urls.documentDb}/vqz_parcel`;
    const first = new LocalDb('first');
    await first.bulkDocs([
      { _id: 'parcel_1_a', projectId: 'project_1', zdh: '001' },
      { _id: 'parcel_2_b', projectId: 'project_1', zdh: '002' },
    ]);
    const pushed = await first.replicate.to(remote(url, token));
    assert.equal(pushed.docs_written, 2);

    const stored = await call(s.urls.documentDb, '/vqz_parcel/parcel_1_a', { token });
    assert.equal(stored.body.zdh, '001', 'the server holds plain documents');

    const second = new LocalDb('second');
    const pulled = await second.replicate.from(remote(url, token));
    assert.equal(pulled.docs_written, 2);
    const doc = await second.get('parcel_2_b');
    doc.zdh = '002-changed';
    await second.put(doc);
    await second.replicate.to(remote(url, token));
    await first.replicate.from(remote(url, token));
    assert.equal((await first.get('parcel_2_b')).zdh, '002-changed');
  });

  test('a long poll whose client goes away before the first answer leaves nothing running', async () => {
    // A held long poll keeps a heartbeat interval; one left running would keep it for good.
    const timers = () => process.getActiveResourcesInfo().filter((type) => type === 'Timeout').length;
    const until = async (check) => {
      for (const end = Date.now() + HANG_MS; !check(); await new Promise((resolve) => setTimeout(resolve, 50))) {
        assert.ok(Date.now() < end, `${timers() - before} heartbeat timers still running`);
      }
    };
    const before = timers();
    const { port, hostname } = new URL(s.urls.documentDb);
    const longPoll = async () => {
      const socket = net.connect(Number(port), hostname);
      await new Promise((resolve) => socket.once('connect', resolve));
      socket.write(`GET /vqz_parcel/_changes?feed=longpoll&heartbeat=10000&since=now HTTP/1.1\r\nHost: h\r\nAuthorization: ${token}\r\n\r\n`);
      return socket;
    };
    // The request and the close arrive together, before the server has looked at the changes.
    for (let i = 0; i < 10; i++) (await longPoll()).destroy();
    await until(() => timers() === before);
    // A poll the server holds, then left.
    const held = await longPoll();
    await until(() => timers() > before);
    held.destroy();
    await until(() => timers() === before);
    const reply = await call(s.urls.documentDb, '/vqz_parcel/_changes?feed=longpoll&since=0', { token });
    assert.equal(reply.status, 200, 'long polls with changes to give are answered');
    assert.ok(reply.body.results.length > 0);
  });

  test('kinds are kept apart', async () => {
    await remote(`${s.urls.documentDb}/vqz_righter`, token).put({ _id: 'righter_1', name: '甲' });
    const parcels = await call(s.urls.documentDb, '/vqz_parcel/righter_1', { token });
    assert.equal(parcels.status, 404);
  });

  test('CORS: preflight without a token passes, answers carry the grant', async () => {
    const pre = await fetch(`${s.urls.documentDb}/vqz_project/_bulk_docs`, {
      method: 'OPTIONS',
      headers: { Origin: APP_ORIGIN, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), APP_ORIGIN);
    const refused = await fetch(`${s.urls.documentDb}/vqz_project`, { headers: { Origin: APP_ORIGIN } });
    assert.equal(refused.status, 401);
    assert.equal(refused.headers.get('access-control-allow-origin'), APP_ORIGIN);
  });
});

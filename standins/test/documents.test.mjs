import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { DATABASE_NAMES, PouchDB } from '../documents/server.mjs';
import { APP_ORIGIN, call, login, startForTest } from './helpers.mjs';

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

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { decodePng } from '../../tests/e2e/png.mjs';
import { APP_ORIGIN, call, startForTest } from './helpers.mjs';

async function get(url, headers) {
  const res = await fetch(url, { headers });
  return { status: res.status, type: res.headers.get('content-type'), headers: res.headers, bytes: Buffer.from(await res.arrayBuffer()) };
}

describe('picture host', () => {
  let s;
  before(async () => {
    s = await startForTest();
  });
  after(() => s.stop());

  for (const [path, status] of [
    ['/face/1.png', 200],
    ['/face/130.png', 200],
    ['/face/131.png', 404],
    ['/face/0.png', 404],
    ['/logo/1.png', 200],
    ['/seal/2.png', 200],
    ['/other/1.png', 404],
  ]) {
    test(`${path} answers ${status}`, async () => {
      const res = await get(s.urls.picture + path);
      assert.equal(res.status, status);
      if (status === 200) {
        assert.equal(res.type, 'image/png');
        assert.ok(decodePng(res.bytes).width > 0);
      }
    });
  }

  test('presets differ from each other', async () => {
    const a = await get(`${s.urls.picture}/face/1.png`);
    const b = await get(`${s.urls.picture}/face/2.png`);
    assert.notDeepEqual(a.bytes, b.bytes);
  });
});

describe('tile service', () => {
  let s;
  let counts;
  const tile = (layer, z, x, y, token = s.env.TENURIST_TILE_TOKEN) =>
    get(`${s.urls.tile}/base/v1/${layer}/${z}/${x}/${y}?tmsIds=w&format=webp${token === null ? '' : `&token=${token}`}`, {
      Origin: APP_ORIGIN,
    });
  before(async () => {
    s = await startForTest();
    counts = async () => (await call(s.urls.tile, '/__test/tiles')).body;
  });
  after(() => s.stop());

  test('the token defaults to the local one', () => assert.equal(s.env.TENURIST_TILE_TOKEN, 'standin-tile-token'));

  test('serves 256-pixel PNG tiles of both layers with the token and counts them per layer', async () => {
    await call(s.urls.tile, '/__test/tiles', { method: 'POST' });
    const img = await tile('img', 3, 6, 3);
    const cia = await tile('cia', 18, 215000, 110000);
    for (const res of [img, cia]) {
      assert.equal(res.status, 200);
      assert.equal(res.type, 'image/png');
      assert.equal(res.headers.get('access-control-allow-origin'), APP_ORIGIN);
      const png = decodePng(res.bytes);
      assert.deepEqual([png.width, png.height, png.colour], [256, 256, 6]);
    }
    // Imagery is opaque; labels are mostly transparent.
    assert.equal(decodePng(img.bytes).pixel(0, 40)[3], 255);
    assert.equal(decodePng(cia.bytes).pixel(100, 100)[3], 0);
    assert.notDeepEqual((await tile('img', 3, 6, 4)).bytes, img.bytes, 'tiles carry their own z/x/y');
    const c = await counts();
    assert.deepEqual([c.img, c.cia, c.maxZoom.img, c.maxZoom.cia], [2, 1, 3, 18]);
  });

  test('refuses a missing or wrong token, zoom above 18 and tiles outside the grid', async () => {
    await call(s.urls.tile, '/__test/tiles', { method: 'POST' });
    const cases = [
      ['no token', () => tile('img', 3, 1, 1, null), 403],
      ['an empty token', () => tile('img', 3, 1, 1, ''), 403],
      ['a wrong token', () => tile('cia', 3, 1, 1, 'standin-tile-tokeN'), 403],
      ['zoom 19', () => tile('img', 19, 1, 1), 404],
      ['zoom 25', () => tile('cia', 25, 1, 1), 404],
      ['x outside zoom 2', () => tile('img', 2, 4, 0), 404],
      ['an unknown layer', () => tile('vec', 2, 1, 1), 404],
    ];
    for (const [name, request, status] of cases) assert.equal((await request()).status, status, name);
    const c = await counts();
    assert.deepEqual([c.img, c.cia], [0, 0], 'refused requests are not counted as served');
    assert.deepEqual(c.refused, { token: 3, zoom: 2, range: 1 });
  });

  test('a tile token set for the run is the one required', async () => {
    const other = await startForTest({ tileToken: 'a'.repeat(64) });
    try {
      const url = (token) => `${other.urls.tile}/base/v1/img/1/0/0?tmsIds=w&format=webp&token=${token}`;
      assert.equal(other.env.TENURIST_TILE_TOKEN, 'a'.repeat(64));
      assert.equal((await get(url('a'.repeat(64)))).status, 200);
      assert.equal((await get(url('standin-tile-token'))).status, 403);
    } finally {
      await other.stop();
    }
  });
});

describe('online-office proxy', () => {
  let s;
  before(async () => {
    s = await startForTest();
  });
  after(() => s.stop());

  test('lists the template files and adds a created document', async () => {
    const list = await call(s.urls.office, '/weboffice-koa-sdk/v1/files?limit=100');
    assert.equal(list.status, 200);
    assert.equal(list.body.code, 0);
    const before = list.body.data.data.length;
    assert.ok(before > 0);
    assert.ok(list.body.data.data.every((f) => f.id !== undefined && typeof f.name === 'string'));
    await call(s.urls.office, '/weboffice-koa-sdk/v1/docx', { method: 'POST' });
    assert.equal((await call(s.urls.office, '/weboffice-koa-sdk/v1/files?limit=100')).body.data.data.length, before + 1);
    assert.equal((await call(s.urls.office, '/weboffice-koa-sdk/v1/files?limit=1')).body.data.data.length, 1);
  });

  test('deletes a template only by its id', async () => {
    const created = await call(s.urls.office, '/weboffice-koa-sdk/v1/docx', { method: 'POST' });
    const id = created.body.data.id;
    const names = async () => (await call(s.urls.office, '/weboffice-koa-sdk/v1/files?limit=1000')).body.data.data.map((f) => f.id);
    const before = await names();
    assert.equal((await call(s.urls.office, '/weboffice-koa-sdk', { method: 'DELETE' })).status, 404);
    assert.equal((await call(s.urls.office, '/weboffice-koa-sdk/v1/files', { method: 'DELETE' })).status, 404);
    assert.deepEqual(await names(), before, 'a delete without an id removes nothing');
    assert.equal((await call(s.urls.office, `/weboffice-koa-sdk/v1/files/${id}`, { method: 'DELETE' })).status, 200);
    assert.deepEqual(await names(), before.filter((x) => x !== id));
    assert.equal((await call(s.urls.office, `/weboffice-koa-sdk/v1/files/${id}`, { method: 'DELETE' })).status, 404);
  });

  test('serves the editor page, which opens a file only with the application id and token', async () => {
    const page = await fetch(`${s.urls.office}/weboffice-editor/`);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /tenurist-office/);
    const open = (headers) => call(s.urls.office, '/weboffice-editor/v1/files/8', { headers });
    const good = { 'X-App-Id': 'TENURISTSTANDIN1', Authorization: 'standin-office-token' };
    const ok = await open(good);
    assert.deepEqual([ok.status, ok.body.data.id], [200, 8]);
    assert.equal((await open({ ...good, Authorization: 'x' })).status, 401);
    assert.equal((await open({ Authorization: good.Authorization })).status, 401);
  });
});

describe('test document server', () => {
  let s;
  before(async () => {
    s = await startForTest();
  });
  after(() => s.stop());

  const basic = (user, password) => `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}`;

  test('keeps documents in "test" for the configured user and refuses others', async () => {
    const auth = basic('tester', 'standin-test-db');
    const put = await call(s.urls.testDocumentDb, '/test/doc1', { method: 'PUT', token: auth, body: { title: 'a' } });
    assert.equal(put.status, 201);
    assert.equal((await call(s.urls.testDocumentDb, '/test/doc1', { token: auth })).body.title, 'a');
    for (const wrong of [undefined, basic('tester', 'wrong'), basic('other', 'standin-test-db'), 'standin-test-db']) {
      assert.equal((await call(s.urls.testDocumentDb, '/test/doc1', { token: wrong })).status, 401, String(wrong));
    }
  });
});

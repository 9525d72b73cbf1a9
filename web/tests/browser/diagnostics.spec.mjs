// The developers' diagnostic pages in Chromium: the database test page against
// the stand-in test document server, and the shapefile display reading a real
// shapefile through the native library.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { decodePng } from '../../../tests/e2e/png.mjs';
import { drawTile } from '../../../standins/tiles/server.mjs';
import { startHarness } from './accountsHarness.mjs';
import { startGeometryServer } from './mapGeometryHost.mjs';
import { CHROMIUM_ARGS } from './mapTestKit.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

let harness;
before(async () => (harness = await startHarness({ args: CHROMIUM_ARGS })));
after(async () => harness?.stop());

async function until(what, probe, timeoutMs = HANG_MS) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await probe()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

describe('database test page', () => {
  const { testDocumentDbUser: user, testDocumentDbPassword: password } = JSON.parse(
    fs.readFileSync(process.env.TENURIST_DEPLOYMENT ?? new URL('../../../deploy/settings.json', import.meta.url), 'utf8'),
  );
  const authorization = `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}`;
  const server = (pathname, init = {}) =>
    fetch(`${harness.urls.testDocumentDb}/test${pathname}`, {
      ...init,
      headers: { Authorization: authorization, 'Content-Type': 'application/json', ...init.headers },
    }).then((res) => res.json());

  it('writes a document that reaches the server, shows one written elsewhere, and keeps a title saved empty', async () => {
    const page = await harness.newPage();
    await page.goto(`${harness.origin}/db-test`);
    const status = page.getByRole('status');
    await page.getByText('数据库信息').first().waitFor();

    await page.getByRole('button', { name: '添加测试数据' }).click();
    await status.filter({ hasText: /状态: 添加成功: / }).waitFor();
    const id = (await status.textContent()).replace('状态: 添加成功: ', '').trim();
    await until('the document on the test server', async () => (await server(`/${encodeURIComponent(id)}`)).title === '测试项目123123');

    await server('/from-elsewhere', { method: 'PUT', body: JSON.stringify({ title: '别处写入', timestamp: new Date().toISOString() }) });
    const other = page.locator('[data-document-id="from-elsewhere"]');
    await other.waitFor();
    await page.getByText(/数据变化/).first().waitFor();

    await other.getByRole('button', { name: '编辑' }).click();
    await other.getByRole('textbox', { name: '新标题' }).fill('');
    await other.getByRole('button', { name: '保存' }).click();
    await status.filter({ hasText: '更新成功: from-elsewhere' }).waitFor();
    assert.equal(await other.locator('.title').textContent(), '别处写入');

    const log = page.getByLabel('日志', { exact: true });
    assert.ok((await log.locator('div').count()) > 0);
    assert.equal(await page.locator('body').textContent().then((t) => t.includes(password)), false, 'the password is never shown');
    await page.getByRole('button', { name: '清除日志' }).click();
    assert.equal(await log.locator('div').count(), 0);
    await page.context().close();
  });
});

describe('shapefile display', () => {
  let geometry;
  let dir;
  before(async () => {
    geometry = await startGeometryServer();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'shp-display-'));
  });
  after(async () => {
    await geometry?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const square = (west, south, east, north, name) => ({
    type: 'Feature',
    properties: { NAME: name },
    geometry: { type: 'Polygon', coordinates: [[[west, south], [east, south], [east, north], [west, north], [west, south]]] },
  });

  /** Mean colour of a 12 x 12 patch around a point of a screenshot. */
  function patch(png, x, y) {
    const sum = [0, 0, 0];
    for (let dy = -6; dy < 6; dy++) {
      for (let dx = -6; dx < 6; dx++) {
        const pixel = png.pixel(x + dx, y + dy);
        for (let c = 0; c < 3; c++) sum[c] += pixel[c];
      }
    }
    return sum.map((v) => v / 144);
  }

  it('shows the features of a picked shapefile and veils all but a clicked one', async () => {
    const source = path.join(dir, 'areas.geojson');
    const shp = path.join(dir, 'areas.shp');
    fs.writeFileSync(source, JSON.stringify({
      type: 'FeatureCollection',
      features: [square(116.0, 39.9, 116.1, 40.0, 'west'), square(116.2, 39.9, 116.3, 40.0, 'east')],
    }));
    execFileSync('ogr2ogr', ['-f', 'ESRI Shapefile', shp, source, '-a_srs', 'EPSG:4326']);

    const page = await harness.newPage();
    const logs = [];
    page.on('console', (message) => logs.push(message.text()));
    await page.exposeFunction('__readShp', (args) => geometry.call('read_shp', args));
    await page.addInitScript((file) => {
      window.__hostReplies = {
        'plugin:dialog|open': () => file,
        read_shp: async (args) => {
          const reply = await window.__readShp(args);
          if (!reply.ok) throw reply.error;
          return reply.value;
        },
      };
    }, shp);
    await page.goto(`${harness.origin}/map-lib/shp`);
    await until('the map', () => logs.some((line) => line.includes('地图初始化完成')));
    await page.locator('.maplibregl-canvas').waitFor();
    await page.waitForFunction(() => document.querySelector('.maplibregl-canvas')?.width > 0);

    // Before anything is shown the selection button only reports the missing layer.
    await page.getByRole('button', { name: '清除选中' }).click();
    await until('the missing layer notice', () => logs.some((line) => line.includes('图层不存在')));

    await page.getByRole('button', { name: '导入SHP文件' }).click();
    await until('the zoom to the data', () => logs.some((line) => line.includes('缩放完成')));
    assert.ok(logs.some((line) => line.startsWith('GeoJSON特征数量: 2')), logs.join('\n'));
    const calls = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === 'read_shp').map((c) => c.args));
    assert.deepEqual(calls, [{ szFilePath: shp }]);

    // The data spans three times its height in width: fitted with 50 px padding
    // into the 1200 px window, the west square is centred near x = 233.
    const westAt = { x: 233, y: 400 };
    const eastAt = { x: 967, y: 400 };
    const tealish = ([r, , b]) => b - r > 20;
    await until('both squares drawn', async () => {
      const png = decodePng(await page.screenshot());
      return tealish(patch(png, westAt.x, westAt.y)) && tealish(patch(png, eastAt.x, eastAt.y));
    });
    const before = decodePng(await page.screenshot());
    assert.ok(!tealish(patch(before, 600, 400)), 'the gap between the squares is not filled');

    await page.mouse.click(westAt.x, westAt.y);
    await page.locator('#map[data-selected-id="0"]').waitFor();
    await until('the east square veiled and filtered out', async () => {
      const png = decodePng(await page.screenshot());
      const [r, g, b] = patch(png, eastAt.x, eastAt.y);
      return !tealish([r, g, b]) && tealish(patch(png, westAt.x, westAt.y));
    });
    await page.context().close();
  });
});

describe('tile cache page', () => {
  it('keeps only whole image answers on disk and serves them from memory', async () => {
    const page = await harness.newPage();
    // The shell's file system over a map in the page: path -> base64 bytes.
    await page.addInitScript(() => {
      window.__files = {};
      window.__hostReplies = {
        'plugin:path|resolve_directory': () => '/cache',
        'plugin:fs|mkdir': () => null,
        'plugin:fs|exists': ({ path }) => path in window.__files,
        'plugin:fs|write_file': ({ path, data }) => ((window.__files[path] = data), null),
        'plugin:fs|rename': ({ oldPath, newPath }) => {
          window.__files[newPath] = window.__files[oldPath];
          delete window.__files[oldPath];
          return null;
        },
        'plugin:fs|read_file': ({ path }) => window.__files[path],
      };
    });
    // Imagery answers with whole PNGs; labels are refused with a JSON error.
    await page.route((url) => url.pathname.startsWith('/base/v1/'), (route) => {
      const url = new URL(route.request().url());
      const [, , , layer, z, x, y] = url.pathname.split('/');
      const cors = { 'Access-Control-Allow-Origin': '*' };
      if (layer === 'cia') return route.fulfill({ status: 403, headers: cors, contentType: 'application/json', body: '{"error":"invalid token"}' });
      return route.fulfill({ status: 200, headers: cors, contentType: 'image/png', body: drawTile(layer, Number(z), Number(x), Number(y)) });
    });
    const logs = [];
    page.on('console', (message) => logs.push(message.text()));
    await page.goto(`${harness.origin}/map-lib/test`);
    await until('the first preload pass', () => logs.some((line) => line.includes('初始预加载完成')));

    const files = await page.evaluate(() => Object.keys(window.__files));
    const names = files.map((f) => f.replace('/cache/tiles/', ''));
    assert.ok(names.length > 0, 'imagery tiles are on disk');
    assert.ok(names.every((n) => /^img_13_\d+_\d+\.webp$/.test(n)), `only whole imagery tiles of level 13, the next below zoom 12: ${names}`);
    assert.ok(logs.some((line) => line.startsWith('缓存瓦片出错:')), 'the refused label tiles are reported');
    // The renderer asks again after the templates are set anew, and gets the tiles from memory.
    await until('a tile served from memory', () => logs.some((line) => line.startsWith('使用缓存瓦片:')));
    // A pass after a small move finds the imagery cached and downloads none of it
    // again; it is over once it has retried every refused label tile.
    const failures = () => logs.filter((line) => line.startsWith('预加载瓦片失败:')).length;
    const firstPassFailures = failures();
    await page.mouse.move(600, 400);
    await page.mouse.down();
    await page.mouse.move(606, 404, { steps: 3 });
    await page.mouse.up();
    await until('the pass after the move', () => failures() >= 2 * firstPassFailures);
    const cachedOnce = new Map();
    for (const line of logs.filter((l) => l.startsWith('缓存成功:'))) cachedOnce.set(line, (cachedOnce.get(line) ?? 0) + 1);
    const onDisk = await page.evaluate(() => Object.keys(window.__files).length);
    assert.equal(cachedOnce.size, onDisk);
    for (const [line, count] of cachedOnce) assert.equal(count, 1, line);
    await page.context().close();
  });
});

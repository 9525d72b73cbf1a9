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
import { startHarness } from './accountsHarness.mjs';
import { startGeometryServer } from './mapGeometryHost.mjs';
import { CHROMIUM_ARGS } from './mapTestKit.mjs';

let harness;
before(async () => (harness = await startHarness({ args: CHROMIUM_ARGS })));
after(async () => harness?.stop());

async function until(what, probe, timeoutMs = 15000) {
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
  after(() => {
    geometry?.stop();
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

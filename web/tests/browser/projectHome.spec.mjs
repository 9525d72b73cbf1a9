// The project home in Chromium against the stand-in services: a seeded
// project with parcels reaches the page by sync; the ownership panel shows the
// overview, the rows and the selection; the divider keeps to its range.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { phoneLogin, startHarness } from './accountsHarness.mjs';
import { CHROMIUM_ARGS } from './mapTestKit.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const now = Date.now();
const ids = {
  project: `project_${now}_home1`,
  parcels: [`parcel_${now}_homea`, `parcel_${now}_homeb`, `parcel_${now}_homec`],
};
const CENTRE = [105.03, 32.37];

let harness;
let token;
let uid;

before(async () => {
  harness = await startHarness({ args: CHROMIUM_ARGS });
});
after(async () => harness?.stop());

async function put(database, doc) {
  const res = await fetch(`${harness.urls.documentDb}/${database}/${encodeURIComponent(doc._id)}`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json', Authorization: token },
    body: JSON.stringify(doc),
  });
  const body = await res.json();
  assert.equal(body.ok, true, `${database}/${doc._id}: ${JSON.stringify(body)}`);
}

const ring = (lng, lat, d = 0.004) => [[lng - d, lat - d], [lng + d, lat - d], [lng + d, lat + d], [lng - d, lat + d], [lng - d, lat - d]];

/** The seeded project: the signed-in user leads it, 张三 (2) and 李四 (3) work on it, 王五 (4) approves. */
async function seed() {
  const stamps = { createdAt: now, updatedAt: now };
  await put('vqz_project', {
    _id: ids.project, ...stamps, name: '青山林场确权试点', province: '四川省', city: '广元市', county: '利州区',
    address: '四川省广元市利州区', lngLat: CENTRE, area: '356.8', plUid: uid, tlUid: 2, jUid: [2, 3], sUid: [uid], dUid: [4],
    uid, uids: [uid, 2, 3, 4], cid: 1, createName: '林青山', remark: '<b>林地</b> 120 亩<img src=x onerror="window.__hacked=1">',
  });
  const states = [0, 2, 4];
  for (const [i, id] of ids.parcels.entries()) {
    await put('vqz_parcel', {
      _id: id, ...stamps, projectId: ids.project, jUid: 2, jsfwr: '张三', symj: `${i + 1}.00`, examineState: states[i], rejectReason: '',
      polygon: { type: 'Feature', properties: { id, jUid: 2 }, geometry: { type: 'Polygon', coordinates: [ring(CENTRE[0] + i * 0.01, CENTRE[1])] } },
    });
    const righter = `righter_${now}_hom${i}`;
    await put('vqz_righter', { _id: righter, ...stamps, projectId: ids.project, parcelId: id, name: `权属人${'甲乙丙'[i]}`, phone: '', zjlx: '林权证', fj: [] });
    await put('vqz_lqz', { _id: `lqz_${now}_hom${i}`, ...stamps, projectId: ids.project, parcelId: id, righterId: righter, mjdw: '亩', zmcl: [] });
  }
}

async function openHome(page) {
  const messages = [];
  page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
  await page.goto(`${harness.origin}/project/home?projectId=${ids.project}`);
  try {
    await page.locator('.quanshu').waitFor();
  } catch (error) {
    error.message += `\npage said:\n${messages.join('\n')}`;
    throw error;
  }
  // The rows come by sync after login; the panel shows them as they arrive.
  await page.waitForFunction((n) => document.querySelector('.list-area')?.dataset.rows === String(n), ids.parcels.length);
}

/** Zooms the map in by its button, a level at a time (the shown level is rounded, so a level may still be on its way). */
async function zoomIn(page, first, last) {
  for (let zoom = first; zoom <= last; zoom++) {
    await page.getByRole('button', { name: '放大' }).click();
    await page.waitForFunction((z) => document.querySelector('[data-testid="map-zoom"]')?.textContent === String(z), zoom);
    await page.waitForTimeout(600);
  }
}

describe('project home', () => {
  it('shows a leader every row and the project overview, with the introduction made harmless', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    token = await page.evaluate(() => localStorage.getItem('token'));
    uid = await page.evaluate(() => JSON.parse(localStorage.getItem('register_store_data')).userInfo.uid);
    await seed();
    await openHome(page);

    const overview = page.getByRole('dialog', { name: '项目概况' });
    await overview.waitFor();
    const lines = await overview.locator('.item').evaluateAll((items) =>
      items.map((item) => [item.querySelector('dt').textContent, item.querySelector('dd').textContent.trim()]),
    );
    assert.deepEqual(lines, [
      ['项目名称', '青山林场确权试点'],
      ['项目位置', '四川省广元市利州区'],
      ['坐标位置', '32.370° , 105.030°'],
      ['总\u00a0 面\u00a0 积', '356.8'],
      ['项目负责人', '林青山'],
      ['技术负责人', '张三'],
      ['技术服务人员', '张三、李四'],
      ['审核员', '林青山'],
      ['审定员', '王五'],
      ['项目介绍', '林地 120 亩'],
    ]);
    assert.equal(await overview.locator('.intro b').textContent(), '林地');
    assert.equal(await overview.locator('.intro img[onerror]').count(), 0);
    assert.equal(await page.evaluate(() => window.__hacked), undefined);

    // It lies over the split divider, not under it.
    const divider = await page.getByRole('separator', { name: '拖动调整宽度' }).boundingBox();
    const popup = await overview.boundingBox();
    assert.ok(divider.x > popup.x && divider.x < popup.x + popup.width, 'the divider runs under the overview');
    const onTop = await page.evaluate(
      ([x, y]) => !!document.elementFromPoint(x, y)?.closest('[role="dialog"][aria-label="项目概况"]'),
      [divider.x + divider.width / 2, popup.y + popup.height / 2],
    );
    assert.equal(onTop, true, 'the overview is drawn over the divider');

    // "项目概况" hides and shows it, as Esc hides it; the map mode closes it.
    await page.getByRole('button', { name: '项目概况', exact: true }).click();
    await overview.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '项目概况', exact: true }).click();
    await overview.waitFor();
    await page.keyboard.press('Escape');
    await overview.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '项目概况', exact: true }).click();
    await overview.waitFor();
    await page.getByRole('button', { name: '地图模式' }).click();
    await page.locator('.quanshu[data-mode="1"]').waitFor();
    await overview.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.querySelector('.project-home').dataset.mode), '1');
    await page.getByRole('button', { name: '切换地图模式' }).click();
    await page.locator('.quanshu[data-mode="0"]').waitFor();
    // The map-mode table has a way back too.
    await page.getByRole('button', { name: '地图模式' }).click();
    await page.locator('.quanshu[data-mode="1"]').waitFor();
    await page.locator('.quanshu').getByRole('button', { name: '返回', exact: true }).click();
    await page.locator('.quanshu[data-mode="0"]').waitFor();
    await page.context().close();
  });

  it('keeps the divider between 30 % and 80 % of the page', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    await openHome(page);
    await page.getByRole('button', { name: '关闭项目概况' }).click();
    const container = await page.locator('#horizontal-container').boundingBox();
    const share = async () => {
      const box = await page.locator('.panel').boundingBox();
      return Math.round((box.width / container.width) * 1000) / 10;
    };
    assert.equal(await share(), 30);
    for (const [x, expected] of [
      [container.x + container.width * 0.55, 55],
      [container.x + 5, 30],
      [container.x + container.width - 5, 80],
      [container.x + container.width * 0.45, 45],
    ]) {
      const divider = await page.getByRole('separator').boundingBox();
      await page.mouse.move(divider.x + divider.width / 2, divider.y + divider.height / 2);
      await page.mouse.down();
      await page.mouse.move(x, divider.y + 100, { steps: 5 });
      await page.mouse.up();
      assert.equal(await share(), expected, `pointer released at ${x}`);
      const map = await page.locator('.map').boundingBox();
      assert.ok(Math.abs(map.width / container.width - (100 - expected) / 100) < 0.01, `the map takes the rest at ${expected} %`);
    }
    await page.context().close();
  });

  it('passes the selection both ways between the map and the list', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    await openHome(page);
    await page.getByRole('button', { name: '关闭项目概况' }).click();
    // The map flies to the project (the first parcel lies at its centre); zoom
    // in until the parcel is big enough to hit beside its name.
    const canvas = page.locator('.map .maplibregl-canvas');
    await canvas.waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="map-zoom"]')?.textContent === '9');
    await zoomIn(page, 10, 13);
    // The project's pin, shown since the map loaded, goes once the parcels are on the map.
    await page.waitForFunction(() => !document.querySelector('[data-testid="project-pin"]'));
    const box = await canvas.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2 + 18);
    await page.waitForFunction(() => document.querySelector('.list-area')?.dataset.selected === '0');
    // The list opens the parcel picked on the map.
    await page.locator('.list-area .head-button[aria-expanded="true"]', { hasText: '权属人甲' }).waitFor();

    // And the other way: a row picked in the list is selected on the map. The
    // map keeps the user's place while the parcel can be seen, so look closely
    // at the first parcel, until the second (0.01° east) is out of view even
    // half-way to the last level: the map then flies to it, bringing its
    // centre over the parcel.
    await zoomIn(page, 14, 17);
    assert.equal(await page.locator('[data-testid="map-centre"]').textContent(), '32.370°,105.030°');
    await page.locator('.list-area .head-button', { hasText: '权属人乙' }).click();
    await page.waitForFunction(() => document.querySelector('.list-area')?.dataset.selected === '1');
    await page.waitForFunction(
      ([lng, lat, half]) => {
        const [y, x] = document.querySelector('[data-testid="map-centre"]').textContent.split(',').map(parseFloat);
        return Math.abs(x - lng) < half && Math.abs(y - lat) < half;
      },
      [CENTRE[0] + 0.01, CENTRE[1], 0.004],
    );
    await page.context().close();
  });
});

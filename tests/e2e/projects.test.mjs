// The project module in the real program: the test phone logs in through the
// page, sees a project arrive by live sync in the open list, creates a project
// through the form with its location picked on the map, sees its card and
// opens it.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { artifactDir, waitFor } from './driver.mjs';
import { loginThroughPage, openMenu, programWithStandins, requestJson } from './standins.mjs';

const PROJECT_NAME = '青山林场确权二期';
// Without a device position the picking map opens on its first view.
const FIRST_VIEW = { lng: 105.02815624997538, lat: 32.376482418290934, zoom: 4 };
const KUNMING = { lng: 102.83, lat: 24.88 };

const run = programWithStandins();

const toastShown = (text) =>
  run.app.waitForValue(`the message "${text}"`, `[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(${JSON.stringify(text)}))`);

// Page position of a point on a web-mercator map of 512-pixel tiles.
function worldPixel({ lng, lat }, zoom) {
  const size = 512 * 2 ** zoom;
  const sin = Math.sin((lat * Math.PI) / 180);
  return { x: ((lng + 180) / 360) * size, y: (0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI)) * size };
}

async function mouseClick(x, y) {
  await run.app.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await run.app.session.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 });
  }
}

async function choose(role, nickname) {
  await run.app.click(`[data-role="${role}"] [role="combobox"]`);
  await run.app.click(`[data-role="${role}"] [role="option"]`, { text: nickname });
}

async function pickStaff(role, nickname) {
  await run.app.click(`[data-role="${role}"] .roster-button`);
  await run.app.click('[role="dialog"] .person', { text: nickname });
  await run.app.click('[role="dialog"] button', { text: '确定' });
  await run.app.waitForValue('the picker closed', `!document.querySelector('[role="dialog"]')`);
}

const cardNamed = (name) =>
  `[...document.querySelectorAll('.card')].find((c) => c.querySelector('.name')?.textContent.trim() === ${JSON.stringify(name)})`;

test('creates a project through the form with a location picked on the map, then opens it', async () => {
  mkdirSync(artifactDir, { recursive: true });
  await loginThroughPage(run.app, run.standins);

  await openMenu(run.app, '项目管理');
  // Right after login the tenure stores derive their keys on the cipher
  // workers while the list reads the project store: slow on a busy machine.
  await run.app.waitForValue('the project list', `!!document.querySelector('.project-list') && !document.querySelector('.loading-overlay')`);

  // A project stored elsewhere reaches this device by live sync while the list
  // is open, and shows there without the module being opened again.
  const { token, uid } = await run.app.evaluate(
    `({ token: localStorage.getItem('token'), uid: JSON.parse(localStorage.getItem('register_store_data')).userInfo.uid })`,
  );
  const now = Date.now();
  const synced = {
    _id: `project_${now}_sync1`, createdAt: now, updatedAt: now, name: '青山林场同步项目', province: '云南省', city: '昆明市', county: '',
    address: '云南省昆明市', lngLat: [KUNMING.lng, KUNMING.lat], plUid: uid, tlUid: uid, jUid: [uid], sUid: [uid], dUid: [uid], uid, uids: [uid],
    createName: '', remark: '', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
  };
  const put = await requestJson(`${run.standins.urls.documentDb}/vqz_project/${synced._id}`, { method: 'PUT', body: synced, token });
  assert.equal(put.ok, true, JSON.stringify(put));
  await run.app.waitForValue('the synced project in the open list', `!!${cardNamed(synced.name)}`);
  await run.app.click('button.add', { text: '新建项目' });
  await run.app.waitForValue('the form', `document.querySelector('.content header h1')?.textContent.trim() === '新建项目'`);
  await run.app.type('#project-name', PROJECT_NAME);

  await run.app.click('.map-button');
  const box = await run.app.waitForValue(
    'the picking map',
    `(() => {
      const canvas = document.querySelector('.map-panel .maplibregl-canvas');
      const buttons = document.querySelectorAll('.map-panel .pick-button').length === 2;
      if (!canvas || !buttons) return null;
      const { x, y, width, height } = document.querySelector('.map-panel .map-element').getBoundingClientRect();
      return { x, y, width, height };
    })()`,
  );
  // The point over Kunming on the map's first view.
  const centre = worldPixel(FIRST_VIEW, FIRST_VIEW.zoom);
  const target = worldPixel(KUNMING, FIRST_VIEW.zoom);
  // The map takes clicks once its style has loaded: click until the pick marker stands.
  const at = { x: box.x + box.width / 2 + target.x - centre.x, y: box.y + box.height / 2 + target.y - centre.y };
  await waitFor('the pick marker', async () => {
    await mouseClick(at.x, at.y);
    return run.app.waitForValue('the marker', `!!document.querySelector('[data-testid="pick-marker"]')`, 3000).catch(() => false);
  });
  await run.app.click('.map-panel .pick-confirm', { text: '确认位置' });
  await run.app.waitForValue('the map closed', `!document.querySelector('.map-panel')`);
  const areas = await run.app.evaluate(`[...document.querySelectorAll('.areas [role="combobox"]')].map((s) => s.textContent.trim())`);
  assert.deepEqual(areas.slice(0, 2), ['云南省', '昆明市'], `the picked point's areas: ${areas}`);

  await choose('plUid', '张三');
  await choose('tlUid', '李四');
  await pickStaff('technician', '王五');
  await pickStaff('auditor', '孙七');
  await pickStaff('sd', '林青山');
  await run.app.type('.ql-editor', '试点林场的林权整合。');
  await run.app.screenshot(join(artifactDir, 'project-form.png'));

  await run.app.click('button.save', { text: '保存' });
  await toastShown('新建成功');
  const cardId = await run.app.waitForValue('the new card', `${cardNamed(PROJECT_NAME)}?.dataset.projectId`);
  assert.match(cardId, /^project_\d+_[0-9a-z]{0,5}$/);
  assert.equal(await run.app.evaluate(`document.querySelector('.content header h1').textContent.trim()`), '项目管理');
  await run.app.waitForValue('the creator from the roster', `document.querySelector('.card .creator')?.textContent.trim() === '林青山'`);
  await run.app.screenshot(join(artifactDir, 'project-list.png'));

  // The record reaches the document server with the clicked position. The live
  // replication of this session does not send a newly created record (it goes
  // with the next start of the replication), so the page starts afresh.
  await run.app.navigate();
  await openMenu(run.app, '项目管理');
  await run.app.waitForValue('the card after the restart', `!!document.querySelector('.card[data-project-id=${JSON.stringify(cardId)}]')`);
  const stored = await waitFor(
    'the record on the server',
    () => requestJson(`${run.standins.urls.documentDb}/vqz_project/${cardId}`, { token }).catch(() => null),
  );
  assert.equal(stored.name, PROJECT_NAME);
  assert.ok(Math.abs(stored.lngLat[0] - KUNMING.lng) < 1 && Math.abs(stored.lngLat[1] - KUNMING.lat) < 1, JSON.stringify(stored.lngLat));
  assert.deepEqual([stored.plUid, stored.tlUid, stored.jUid, stored.sUid, stored.dUid, stored.uids], [2, 3, [4], [6], [1], [1, 2, 3, 6, 4]]);
  assert.equal(stored.remark, '试点林场的林权整合。');

  await run.app.click('.card .name', { text: PROJECT_NAME });
  await run.app.waitForValue(
    'the project home',
    `location.pathname === '/project/home' && new URLSearchParams(location.search).get('projectId') === ${JSON.stringify(cardId)} &&
      document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`,
  );
});

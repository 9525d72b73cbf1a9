// The project home in the real program: a seeded project opened on its home
// page, a parcel picked on the map and found selected in the list, and both
// panel modes on screen.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactDir, launchApp } from './driver.mjs';
import { loginThroughApi, requestJson, startDeploymentStandins, storeLogin } from './standins.mjs';

const now = Date.now();
const ids = {
  project: `project_${now}_home1`,
  parcelA: `parcel_${now}_homea`,
  parcelB: `parcel_${now}_homeb`,
};
const PROJECT_NAME = '青山林场确权试点';
const CENTRE = [105.0, 32.4];
// The second seeded user, in the group with every project right.
const SECOND_PHONE = '13800000001';

let standins;
let leader;
let technician;
const apps = [];

const ring = (west, south, east, north) => [[west, south], [east, south], [east, north], [west, north], [west, south]];
const outline = (id, jUid, coordinates) => ({ type: 'Feature', properties: { id, jUid }, geometry: { type: 'Polygon', coordinates: [coordinates] } });

function seedDocuments() {
  const stamps = { createdAt: now, updatedAt: now };
  const [pl, tech] = [leader.uid, technician.uid];
  const parcel = (id, coordinates) => ({
    _id: id, ...stamps, projectId: ids.project, jUid: tech, jsfwr: technician.nickname ?? '', symj: '', examineState: 0, rejectReason: '',
    polygon: outline(id, tech, coordinates),
  });
  return [
    ['vqz_project', {
      _id: ids.project, ...stamps, name: PROJECT_NAME, province: '四川省', city: '广元市', county: '', address: '四川省广元市',
      lngLat: CENTRE, plUid: pl, tlUid: pl, jUid: [tech], sUid: [], dUid: [], uid: pl, uids: [pl, tech],
      cid: leader.cid, createName: leader.nickname ?? '', remark: '林地 120 亩', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
    }],
    // A lies around the project's position, where the map's first view is centred.
    ['vqz_parcel', parcel(ids.parcelA, ring(CENTRE[0] - 0.05, CENTRE[1] - 0.05, CENTRE[0] + 0.05, CENTRE[1] + 0.05))],
    ['vqz_parcel', parcel(ids.parcelB, ring(CENTRE[0] + 0.15, CENTRE[1] - 0.05, CENTRE[0] + 0.25, CENTRE[1] + 0.05))],
    ['vqz_righter', { _id: `righter_${now}_homea`, ...stamps, projectId: ids.project, parcelId: ids.parcelA, name: '张三', zjlx: '协议', fj: [] }],
    ['vqz_righter', { _id: `righter_${now}_homeb`, ...stamps, projectId: ids.project, parcelId: ids.parcelB, name: '李四', zjlx: '协议', fj: [] }],
  ];
}

before(async () => {
  standins = await startDeploymentStandins();
  leader = await loginThroughApi(standins);
  technician = await loginThroughApi(standins, SECOND_PHONE);
  for (const [database, doc] of seedDocuments()) {
    const reply = await requestJson(`${standins.urls.documentDb}/${database}/${doc._id}`, { method: 'PUT', body: doc, token: leader.token });
    assert.equal(reply.ok, true, `${database}/${doc._id}: ${JSON.stringify(reply)}`);
  }
  mkdirSync(artifactDir, { recursive: true });
});

after(async () => {
  for (const app of apps) {
    await app.close();
    // A web-engine helper that outlives its program would keep the output pipes, and this run, open.
    app.child.stdout?.destroy();
    app.child.stderr?.destroy();
  }
  await standins?.stop();
});

async function openHome(login) {
  const app = await launchApp({ env: standins.env });
  apps.push(app);
  await storeLogin(app, login);
  await app.navigate(`tenurist://app/project/home?projectId=${ids.project}`);
  await app.waitForValue('the project overview', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`, 60000);
  await app.click('button[aria-label="关闭项目概况"]');
  return app;
}

test('a parcel picked on the map is selected in the list; both panel modes', async () => {
  const app = await openHome(leader);
  await app.waitForValue('both seeded rows', `document.querySelector('.list-area')?.dataset.rows === '2'`, 60000);
  // The map flies to the project at zoom 9; parcel A is then under the map's centre.
  await app.waitForValue('the flight to the project', `document.querySelector('[data-testid="map-zoom"]')?.textContent === '9'`, 45000);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const centre = await app.evaluate(`(() => {
    const { x, y, width, height } = document.querySelector('.map .map-element').getBoundingClientRect();
    return { x: x + width / 2, y: y + height / 2 };
  })()`);
  await app.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', ...centre });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await app.session.send('Input.dispatchMouseEvent', { type, ...centre, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 });
  }
  await app.waitForValue('parcel A selected in the list', `document.querySelector('.list-area')?.dataset.selected === '0'`);
  writeFileSync(join(artifactDir, 'project-home-list.png'), await app.screenshot());

  await app.click('button[aria-label="地图模式"]');
  await app.waitForValue('the map-mode list', `document.querySelector('.quanshu')?.dataset.mode === '1'`);
  const panel = await app.evaluate(`(() => {
    const panel = document.querySelector('.panel').getBoundingClientRect();
    return { width: panel.width, window: innerWidth };
  })()`);
  assert.equal(panel.width, panel.window, 'the map-mode list covers the whole page');
  writeFileSync(join(artifactDir, 'project-home-map-list.png'), await app.screenshot());
  await app.click('.text-button', { text: '切换地图模式' });
  await app.waitForValue('the list again', `document.querySelector('.quanshu')?.dataset.mode === '0'`);
});

// A parcel created through the new-parcel form in the real program: an outline
// drawn on the form's map, a right holder and a proof file. After a restart
// and a new login the parcel is found with its holder, its file in object
// storage and its outline on the map.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactDir, freshHome, launchApp, startDisplay, waitFor } from './driver.mjs';
import { loginThroughApi, loginThroughPage, requestJson, sentSms, startDeploymentStandins, storeLogin } from './standins.mjs';

const now = Date.now();
const PROJECT = `project_${now}_form1`;
const PROJECT_NAME = '青山林场地块表单';
const CENTRE = [105.0, 32.4];
const HOLDER = '李四';
const CERTIFICATE = '林证字第0001号';
// A 1x1 PNG picture.
const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

let standins;
let display;
let home;
let login;
const apps = [];

before(async () => {
  standins = await startDeploymentStandins();
  login = await loginThroughApi(standins);
  const uid = login.uid;
  const project = {
    _id: PROJECT, createdAt: now, updatedAt: now, name: PROJECT_NAME, province: '四川省', city: '广元市', county: '', address: '四川省广元市',
    lngLat: CENTRE, plUid: uid, tlUid: uid, jUid: [uid], sUid: [], dUid: [], uid, uids: [uid],
    cid: login.cid, createName: login.nickname ?? '', remark: '', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
  };
  const reply = await requestJson(`${standins.urls.documentDb}/vqz_project/${PROJECT}`, { method: 'PUT', body: project, token: login.token });
  assert.equal(reply.ok, true, JSON.stringify(reply));
  display = await startDisplay();
  home = freshHome('parcel-forms');
  mkdirSync(artifactDir, { recursive: true });
});

after(async () => {
  for (const app of apps) if (app.child.exitCode === null) await app.close();
  await display?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
  await standins?.stop();
});

async function start() {
  const app = await launchApp({ home, display: display.display, env: standins.env });
  apps.push(app);
  return app;
}

async function mouse(app, { x, y }, button = 'left') {
  await app.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await app.session.send('Input.dispatchMouseEvent', { type, x, y, button, buttons: type === 'mousePressed' ? (button === 'left' ? 1 : 2) : 0, clickCount: 1 });
  }
}

// The picked file as the system's chooser hands it to the page.
function pickFile(app, selector, name) {
  return app.evaluate(`(() => {
    const input = document.querySelector(${JSON.stringify(selector)});
    const bytes = Uint8Array.from(atob(${JSON.stringify(PNG_BASE64)}), (c) => c.charCodeAt(0));
    const files = new DataTransfer();
    files.items.add(new File([bytes], ${JSON.stringify(name)}, { type: 'image/png' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  })()`);
}

const boxOf = (app, selector) =>
  app.evaluate(`(() => {
    const { x, y, width, height } = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x, y, width, height };
  })()`);

async function openProjectHome(app) {
  await app.navigate(`tenurist://app/project/home?projectId=${PROJECT}`);
  await app.waitForValue('the project overview', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`);
  await app.click('button[aria-label="关闭项目概况"]');
}

const serverDocs = async (kind) => {
  const reply = await requestJson(`${standins.urls.documentDb}/vqz_${kind}/_all_docs?include_docs=true`, { token: login.token });
  return reply.rows.map((r) => r.doc).filter((d) => d && d.projectId === PROJECT);
};

test('a parcel made in the new-parcel form is there after a restart, with its holder, its file and its outline', async () => {
  const first = await start();
  await storeLogin(first, login);
  await openProjectHome(first);
  await first.click('button[aria-label="地图模式"]');
  await first.click('.text-button', { text: '新建地块' });
  await first.waitForValue('the new-parcel form', `!!document.querySelector('[data-form="new-parcel"] .maplibregl-canvas')`);

  await first.type('[data-form="new-parcel"] [data-field="inputName"]', HOLDER);
  await first.type('[data-form="new-parcel"] [data-field="inputLqzQzh"]', CERTIFICATE);
  await pickFile(first, '[data-form="new-parcel"] [data-section="林权证"] input[data-kind="2"]', '证明.png');
  await first.waitForValue('the picked proof', `[...document.querySelectorAll('[data-form="new-parcel"] .file-name')].some((b) => b.textContent.trim() === '证明.png')`);

  // The form's map opens on the project's position at zoom 13: a square of
  // 120 pixels around its centre.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const map = await boxOf(first, '[data-form="new-parcel"] .parcel-map');
  const centre = { x: map.x + map.width / 2, y: map.y + map.height / 2 + 20 };
  await first.click('[data-form="new-parcel"] button', { text: '绘制' });
  await mouse(first, { x: centre.x - 60, y: centre.y - 60 });
  await mouse(first, { x: centre.x + 60, y: centre.y - 60 });
  await mouse(first, { x: centre.x + 60, y: centre.y + 60 });
  await mouse(first, { x: centre.x - 60, y: centre.y + 60 }, 'right');
  const area = await first.waitForValue(
    'the outline\'s area',
    `(() => { const t = document.querySelector('[data-form="new-parcel"] [data-field="inputSyMj"]').textContent.trim(); return /^\\d+\\.\\d\\d 亩$/.test(t) && t; })()`,
  );
  writeFileSync(join(artifactDir, 'parcel-form-new.png'), await first.screenshot());
  await first.click('[data-form="new-parcel"] .save');
  await first.waitForValue('the form closed after its save', `!document.querySelector('[data-form="new-parcel"]')`);

  assert.equal(await first.close(), 0);

  // A new run: the login page first, then the project home from the records
  // the program kept and synced.
  const second = await start();
  await loginThroughPage(second, standins).catch(async (error) => {
    writeFileSync(join(artifactDir, 'parcel-form-login.png'), await second.screenshot());
    if (!String(error.message).includes('the main shell')) throw error;
    // A code typed while the freshly started login page was still settling can
    // be lost; the user then types it again.
    const sms = await sentSms(standins);
    if (!(await second.evaluate(`document.querySelector('#login-code')?.value`))) await second.type('#login-code', sms.code);
    await second.click('button.primary', { text: '登录' });
    await second.waitForValue('the main shell', `location.pathname === '/main' && document.querySelectorAll('nav.rail .tile').length > 0`);
  });
  await openProjectHome(second);
  await second.waitForValue('the parcel\'s row', `document.querySelector('.list-area')?.dataset.rows === '1'`);
  // The map flies to the project; the parcel is then under its centre.
  await second.waitForValue('the flight to the project', `document.querySelector('[data-testid="map-zoom"]')?.textContent === '9'`);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const homeMap = await boxOf(second, '.map .map-element');
  await mouse(second, { x: homeMap.x + homeMap.width / 2, y: homeMap.y + homeMap.height / 2 });
  await second.waitForValue('the parcel selected', `document.querySelector('.list-area')?.dataset.selected === '0'`);
  await second.click('button[aria-label="地图模式"]');
  await second.click('.text-button', { text: '查看详情' });
  const detail = '[data-form="parcel-detail"]';
  await second.waitForValue('the holder\'s tab', `document.querySelector('${detail} .tab-name')?.textContent.trim() === ${JSON.stringify(HOLDER)}`);
  await second.waitForValue('the certificate number', `document.querySelector('${detail} [data-value="lqzQzh"]')?.textContent.trim() === ${JSON.stringify(CERTIFICATE)}`);
  await second.waitForValue('the proof file', `document.querySelector('${detail} .file-name')?.textContent.trim() === '证明.png'`);
  // The detail's map selects the parcel and flies to its outline.
  await new Promise((resolve) => setTimeout(resolve, 4000));
  writeFileSync(join(artifactDir, 'parcel-form-detail-after-restart.png'), await second.screenshot());

  // And everything on the document server and in object storage.
  const parcel = await waitFor('the parcel on the server', async () => (await serverDocs('parcel'))[0]);
  assert.equal(parcel.polygon.geometry.type, 'Polygon');
  assert.equal(parcel.polygon.properties.id, parcel._id);
  assert.equal(`${parcel.symj} 亩`, area);
  const righter = await waitFor('the holder on the server', async () => (await serverDocs('righter'))[0]);
  assert.equal(righter.name, HOLDER);
  const lqz = await waitFor('the certificate on the server', async () => (await serverDocs('lqz'))[0]);
  assert.equal(lqz.qzh, CERTIFICATE);
  assert.equal(lqz.zmcl.length, 1);
  const stored = await fetch(lqz.zmcl[0].url);
  assert.equal(stored.status, 200, lqz.zmcl[0].url);
  assert.deepEqual(new Uint8Array(await stored.arrayBuffer()), Uint8Array.from(Buffer.from(PNG_BASE64, 'base64')));
});

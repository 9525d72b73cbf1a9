// Two running programs, each with its own home folder, as two reviewers of the
// same project: one of them loses its connection, both step the same parcel,
// and once the connection is back one verdict is stored everywhere, no
// conflict is left on the document server, and the reviewer whose verdict
// did not stand is told. Then a change saved while the document server could
// not be reached goes up after a restart, with the program left at its login
// page.
//
// A program's connection is cut inside its web view (the DevTools protocol's
// network emulation), so the other program and the stand-ins carry on.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactDir, freshHome, launchApp, waitFor } from './driver.mjs';
import { closePrograms, launchLoggedIn, loginThroughApi, requestJson, startDeploymentStandins, storeLogin } from './standins.mjs';

const now = Date.now();
const PROJECT = `project_${now}_conf1`;
const PROJECT_NAME = '白石林场审核试点';
const REVIEWED = `parcel_${now}_confa`;
const REVIEWED_HOLDER = '周一';
const EDITED = `parcel_${now}_confb`;
const EDITED_HOLDER = '吴二';
const EDITED_RIGHTER = `righter_${now}_confb`;
const CENTRE = [104.2, 31.1];
const REASON = '界址与权证不符';
// Seeded staff: the administrator leads the project, two others review it.
const [LEADER_PHONE, FIRST_REVIEWER_PHONE, SECOND_REVIEWER_PHONE] = ['13800000000', '13800000001', '13800000002'];

let standins;
let leader;
let reviewers;
// The reviewer who stays connected, and the one who is cut off.
let online;
let offline;
const apps = [];

const ring = (west, south, east, north) => [[west, south], [east, south], [east, north], [west, north], [west, south]];
const parcelDoc = (id, examineState, west) => ({
  _id: id, createdAt: now, updatedAt: now, projectId: PROJECT, jUid: leader.uid, jsfwr: leader.nickname ?? '', symj: '', examineState, rejectReason: '',
  polygon: { type: 'Feature', properties: { id, jUid: leader.uid }, geometry: { type: 'Polygon', coordinates: [ring(west, CENTRE[1], west + 0.02, CENTRE[1] + 0.02)] } },
});

function seedDocuments() {
  const stamps = { createdAt: now, updatedAt: now };
  const [pl, r1, r2] = [leader.uid, reviewers[0].uid, reviewers[1].uid];
  return [
    ['vqz_project', {
      _id: PROJECT, ...stamps, name: PROJECT_NAME, province: '四川省', city: '德阳市', county: '', address: '四川省德阳市', lngLat: CENTRE,
      plUid: pl, tlUid: pl, jUid: [pl], sUid: [r1, r2], dUid: [], uid: pl, uids: [pl, r1, r2], cid: leader.cid, createName: leader.nickname ?? '',
      remark: '', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
    }],
    // Passed by the leader: waiting for one of the two reviewers.
    ['vqz_parcel', parcelDoc(REVIEWED, 1, CENTRE[0])],
    ['vqz_righter', { _id: `righter_${now}_confa`, ...stamps, projectId: PROJECT, parcelId: REVIEWED, name: REVIEWED_HOLDER, zjlx: '协议', fj: [] }],
    ['vqz_parcel', parcelDoc(EDITED, 0, CENTRE[0] + 0.05)],
    ['vqz_righter', { _id: EDITED_RIGHTER, ...stamps, projectId: PROJECT, parcelId: EDITED, name: EDITED_HOLDER, zjlx: '协议', fj: [] }],
  ];
}

before(async () => {
  standins = await startDeploymentStandins();
  leader = await loginThroughApi(standins, LEADER_PHONE);
  reviewers = [await loginThroughApi(standins, FIRST_REVIEWER_PHONE), await loginThroughApi(standins, SECOND_REVIEWER_PHONE)];
  for (const [database, doc] of seedDocuments()) {
    const reply = await requestJson(`${standins.urls.documentDb}/${database}/${doc._id}`, { method: 'PUT', body: doc, token: leader.token });
    assert.equal(reply.ok, true, `${database}/${doc._id}: ${JSON.stringify(reply)}`);
  }
  mkdirSync(artifactDir, { recursive: true });
  online = await openHome(await launchLoggedIn(standins, reviewers[0], apps));
  offline = await openHome(await launchLoggedIn(standins, reviewers[1], apps));
});

after(async () => {
  await closePrograms(apps);
  await standins?.stop();
});

const rowSelector = (parcelId) => `.list-area [data-parcel-id=${JSON.stringify(parcelId)}]`;
const rowShown = (parcelId, name) =>
  `document.querySelector(${JSON.stringify(`${rowSelector(parcelId)} .head-button .name`)})?.textContent.trim() === ${JSON.stringify(name)}`;
const indicator = (app) =>
  app.evaluate(`(() => { const el = document.querySelector('.sync-indicator'); return el ? { state: el.dataset.state, unsent: Number(el.dataset.unsent), text: el.textContent.replace(/\\s+/g, ' ').trim() } : null; })()`);

async function openHome(app) {
  await app.navigate(`tenurist://app/project/home?projectId=${PROJECT}`);
  await app.waitForValue('the project overview', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`);
  await app.click('button[aria-label="关闭项目概况"]');
  await app.waitForValue('the seeded row', rowShown(REVIEWED, REVIEWED_HOLDER));
  return app;
}

/** Cuts the program's web view off the network, or joins it again; the other program is not touched. */
async function setConnected(app, connected) {
  await app.session.send('Network.enable');
  await app.session.send('Network.emulateNetworkConditions', { offline: !connected, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
}

/** Opens the parcel's row and its review dialog. */
async function openReview(app, parcelId) {
  await app.click(`${rowSelector(parcelId)} .head-button`);
  await app.click('button', { text: '二级审核' });
  await app.waitForValue('the review dialog', `[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '通过')`);
}

async function serverDoc(database, id) {
  return requestJson(`${standins.urls.documentDb}/${database}/${id}?conflicts=true`, { token: leader.token });
}

test('two reviewers step the same parcel, one of them offline: one verdict is stored, the other reviewer is told, no conflict stays', async (t) => {
  await setConnected(offline, false);
  await waitFor('the cut-off program to show it is offline', async () => (await indicator(offline))?.state === 'offline');

  // The connected reviewer rejects; the rejection reaches the server.
  await openReview(online, REVIEWED);
  await online.click('button', { text: '驳回' });
  await online.type('textarea', REASON);
  await online.click('button', { text: '提交' });
  await waitFor('the rejection on the server', async () => (await serverDoc('vqz_parcel', REVIEWED)).examineState === 3);

  // The other reviewer, still cut off and still seeing 一审通过, passes the parcel.
  await openReview(offline, REVIEWED);
  await offline.click('button', { text: '通过' });
  await waitFor('the pass kept on the cut-off program, not yet sent', async () => (await indicator(offline))?.unsent === 1);
  assert.equal((await serverDoc('vqz_parcel', REVIEWED)).examineState, 3, 'nothing reached the server from the cut-off program');
  await offline.screenshot(join(artifactDir, 'sync-indicator-offline.png'));

  await setConnected(offline, true);
  const notice = await offline.waitForValue(
    'the notice on the program whose verdict did not stand',
    `document.querySelector('.sync-notices')?.textContent.replace(/\\s+/g, ' ').trim()`,
  );
  t.diagnostic(`notice: ${notice}`);
  assert.match(notice, new RegExp(`地块「${REVIEWED_HOLDER}」`));
  assert.match(notice, /审核状态：你的「二审通过」已被「二审未通过」取代/);
  await offline.screenshot(join(artifactDir, 'sync-conflict-notice.png'));

  // One verdict, the rejection, everywhere; no conflict left on the server.
  await waitFor('the server without a conflict', async () => {
    const doc = await serverDoc('vqz_parcel', REVIEWED);
    return doc.examineState === 3 && doc.rejectReason === REASON && !doc._conflicts;
  });
  await waitFor('both programs up to date', async () => {
    const states = await Promise.all([online, offline].map(indicator));
    return states.every((s) => s.state === 'paused' && s.unsent === 0);
  });
  const doc = await serverDoc('vqz_parcel', REVIEWED);
  assert.equal(doc._conflicts, undefined);
  assert.equal(await online.evaluate(`!!document.querySelector('.sync-notices')`), false, 'the reviewer whose verdict stood is not told');
  assert.match((await indicator(offline)).text, /冲突已处理/);
  await offline.screenshot(join(artifactDir, 'sync-indicator-settled.png'));

  // The notice stays until it is read, also in the main shell after a reload.
  await offline.evaluate(`(() => {
    const state = JSON.parse(localStorage.getItem('register_store_data'));
    state.userPermissions = { 1: 15, 2: 15, 3: 15, 4: 15, 5: 15, 6: 15, 7: 15 };
    localStorage.setItem('register_store_data', JSON.stringify(state));
    return true;
  })()`);
  await offline.navigate('tenurist://app/main');
  await offline.waitForValue('the shell with its sync indicator', `!!document.querySelector('nav.rail .sync-indicator') && !!document.querySelector('.sync-notices')`);
  assert.match((await indicator(offline)).text, /冲突已处理/);
  await offline.screenshot(join(artifactDir, 'sync-indicator-shell.png'));
  await offline.click('.sync-notices button', { text: '知道了' });
  await offline.waitForValue('the notice closed', `!document.querySelector('.sync-notices')`);
});

test('a change saved while the document server could not be reached goes up after a restart, without its project being opened', async () => {
  const home = freshHome('offline-edit');
  let app = await launchApp({ home, env: standins.env });
  try {
    await storeLogin(app, leader);
    await openHome(app);
    await app.waitForValue('the edited row', rowShown(EDITED, EDITED_HOLDER));
    await setConnected(app, false);
    await waitFor('the program to show it is offline', async () => (await indicator(app))?.state === 'offline');

    // The leader renames the holder in the list editor; closing the editor stores the row on this device only.
    const editor = '[data-testid="parcel-list-editor"]';
    const nameField = `${editor} label.field input`;
    await app.click(`${rowSelector(EDITED)} .head-button`);
    await app.click(`${rowSelector(EDITED)} button.pencil`);
    await app.waitForValue('the list editor', `!!document.querySelector(${JSON.stringify(nameField)})`);
    await app.click(nameField);
    await app.evaluate(`document.activeElement.select(), true`);
    await app.session.send('Input.insertText', { text: '郑三' });
    await app.click(`${rowSelector(EDITED)} .head-button`);
    await app.waitForValue('the editor closed', `!document.querySelector(${JSON.stringify(editor)})`);
    await waitFor('the change kept here, not yet sent', async () => (await indicator(app))?.unsent >= 1);
    assert.equal((await serverDoc('vqz_righter', EDITED_RIGHTER)).name, EDITED_HOLDER);
  } finally {
    await app.close();
  }

  // Started again: the login page, with the login kept from before.
  app = await launchApp({ home, env: standins.env });
  try {
    await waitFor('the change on the server', async () => (await serverDoc('vqz_righter', EDITED_RIGHTER)).name === '郑三');
    assert.equal(await app.evaluate('location.pathname'), '/', 'the program stayed at its login page');
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  }
});

// Two real programs, each with its own home folder and so its own local
// stores, on the same project's home as two users of one company: edits are
// bound to their parcel and merged with what the other user saved meanwhile,
// a field both changed is put to the one saving second, a verdict goes back to
// 待审核 once the content it judged changes (after a warning), and a parcel
// deleted under an open edit leaves what was typed to the user.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';

import { artifactDir, freshHome, launchApp, waitFor } from './driver.mjs';
import { closePrograms, launchLoggedIn, loginThroughApi, requestJson, startDeploymentStandins, storeLogin } from './standins.mjs';
import { ring, twoUserProject, watchNotices } from './tenureSeed.mjs';

const now = Date.now();
const PROJECT = `project_${now}_edits`;
const PROJECT_NAME = '青山林场协同编辑';
const CENTRE = [105.0, 32.4];
// The second seeded user, in the group with every project right.
const SECOND_PHONE = '13800000001';
const parcelIds = [1, 2, 3, 4].map((n) => `parcel_${now}_e${n}`);
const holderIds = [1, 2, 3, 4].map((n) => `righter_${now}_e${n}`);
const HOLDERS = ['甲一', '乙二', '丙三', '丁四'];

let standins;
let leader;
let technician;
// The leader's program and the technician's.
let first;
let second;
const apps = [];

function seedDocuments() {
  const stamps = { createdAt: now, updatedAt: now };
  const tech = technician.uid;
  const docs = [['vqz_project', twoUserProject({ id: PROJECT, name: PROJECT_NAME, centre: CENTRE, leader, technician, stamps })]];
  // Four parcels of the technician's: both users may edit them in the list.
  parcelIds.forEach((id, i) => {
    const west = CENTRE[0] - 0.2 + i * 0.1;
    docs.push(['vqz_parcel', {
      _id: id, ...stamps, projectId: PROJECT, jUid: tech, jsfwr: technician.nickname ?? '', symj: '', examineState: 0, rejectReason: '',
      polygon: { type: 'Feature', properties: { id, jUid: tech }, geometry: { type: 'Polygon', coordinates: [ring(west, CENTRE[1], west + 0.05, CENTRE[1] + 0.05)] } },
    }]);
    docs.push(['vqz_righter', { _id: holderIds[i], ...stamps, projectId: PROJECT, parcelId: id, name: HOLDERS[i], phone: '', zjlx: '协议', fj: [] }]);
  });
  return docs;
}

before(async () => {
  standins = await startDeploymentStandins();
  [leader, technician] = [await loginThroughApi(standins), await loginThroughApi(standins, SECOND_PHONE)];
  for (const [database, doc] of seedDocuments()) {
    const reply = await requestJson(`${standins.urls.documentDb}/${database}/${doc._id}`, { method: 'PUT', body: doc, token: leader.token });
    assert.equal(reply.ok, true, `${database}/${doc._id}: ${JSON.stringify(reply)}`);
  }
  mkdirSync(artifactDir, { recursive: true });
  // One after the other: a start that fails then leaves no other one half-way.
  first = await openHome(leader);
  second = await openHome(technician);
});

// What both programs show when a test fails, for the one reading the report.
afterEach(async (t) => {
  if (!t.passed) {
    const name = t.name.replace(/[^\w]+/g, '-').slice(0, 40);
    for (const [label, app] of [['leader', first], ['technician', second]]) await app?.screenshot(join(artifactDir, `concurrent-edits-failed-${label}-${name}.png`)).catch(() => undefined);
  }
});

after(async () => {
  await closePrograms(apps);
  await standins?.stop();
});

async function openHome(login, app = null, rows = parcelIds) {
  app ??= await launchLoggedIn(standins, login, apps);
  await app.navigate(`tenurist://app/project/home?projectId=${PROJECT}`);
  await app.waitForValue('the project overview', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`);
  await app.click('button[aria-label="关闭项目概况"]');
  for (const id of rows) await app.waitForValue(`the row of ${id}`, hasRow(id));
  await watchNotices(app);
  return app;
}

const CHANGED_ELSEWHERE = '该地块已在其他设备上修改，保存时将与之合并';
const noticesOf = (app) => app.evaluate('window.__notices.length');
/** Waits for a notice, after the first `since`, that the parcel under edit changed elsewhere. */
const changedNotice = (app, since) =>
  app.waitForValue('the notice in the editing program', `window.__notices.slice(${since}).includes(${JSON.stringify(CHANGED_ELSEWHERE)})`);

const rowSelector = (parcelId) => `.list-area [data-parcel-id=${JSON.stringify(parcelId)}]`;
const hasRow = (parcelId) => `!!document.querySelector(${JSON.stringify(rowSelector(parcelId))})`;
const EDITOR = '[data-testid="parcel-list-editor"]';

/** A field of the open editor by its caption. */
async function fieldOf(app, label) {
  // Marks the input, so a plain selector finds it for a click.
  await app.waitForValue(`the ${label} field`, `(() => {
    for (const field of document.querySelectorAll(${JSON.stringify(`${EDITOR} label.field`)})) {
      if (field.querySelector('.label')?.textContent.trim() !== ${JSON.stringify(label)}) continue;
      document.querySelectorAll('[data-test-field]').forEach((e) => e.removeAttribute('data-test-field'));
      field.querySelector('input').setAttribute('data-test-field', '');
      return true;
    }
    return false;
  })()`);
  return `${EDITOR} input[data-test-field]`;
}

/** Expands the parcel's row in the list, unless it is. */
async function expandRow(app, parcelId) {
  const head = `${rowSelector(parcelId)} .head-button`;
  if ((await app.evaluate(`document.querySelector(${JSON.stringify(head)})?.getAttribute('aria-expanded')`)) !== 'true') await app.click(head);
  await app.waitForValue('the row expanded', `document.querySelector(${JSON.stringify(head)})?.getAttribute('aria-expanded') === 'true'`);
}

/** Deletes the parcel from the list: its row's "删除", then the dialog's answer (`confirm` or not). */
async function deleteFromList(app, parcelId, confirm = true) {
  await expandRow(app, parcelId);
  await app.click(`${rowSelector(parcelId)} .row-actions button.danger`);
  await waitForDialog(app, '删除操作');
  if (confirm) await app.click(`${dialog('删除操作')} button.danger`);
}

/** Opens the parcel's row in the list and its editor, as the pencil does. */
async function openEditor(app, parcelId) {
  await expandRow(app, parcelId);
  await app.click(`${rowSelector(parcelId)} button.pencil`);
  await app.waitForValue('the list editor', `!!document.querySelector(${JSON.stringify(`${rowSelector(parcelId)} ${EDITOR}`)})`);
}

/** Replaces a field of the open editor by typing over it. */
async function typeInto(app, label, text) {
  const selector = await fieldOf(app, label);
  await app.click(selector);
  await app.evaluate(`document.activeElement.select(), true`);
  await app.session.send('Input.insertText', { text });
  await app.waitForValue(`the typed ${label}`, `document.querySelector(${JSON.stringify(selector)})?.value === ${JSON.stringify(text)}`);
}

/** Closes the open editor by its row's head, which stores the row (after any question). */
const closeEditor = (app, parcelId) => app.click(`${rowSelector(parcelId)} .head-button`);
const editorClosed = (app) => app.waitForValue('the editor closed', `!document.querySelector(${JSON.stringify(EDITOR)})`);

/** A dialog of the page by its label, once shown. */
const dialog = (label) => `[role="dialog"][aria-label=${JSON.stringify(label)}]`;
const waitForDialog = (app, label) => app.waitForValue(`the dialog ${label}`, `!!document.querySelector(${JSON.stringify(dialog(label))})`);
const dialogText = (app, label) => app.evaluate(`document.querySelector(${JSON.stringify(dialog(label))})?.textContent ?? ''`);

async function serverDoc(database, id) {
  return requestJson(`${standins.urls.documentDb}/${database}/${id}`, { token: leader.token }).catch(() => null);
}

/** Waits until the server's document satisfies `check`; gives it. */
async function onServer(what, database, id, check) {
  let doc = null;
  await waitFor(what, async () => (doc = await serverDoc(database, id)) && check(doc));
  return doc;
}

/** What a program's list shows of a parcel: its holder's name and its badge colour. */
function rowState(parcelId) {
  const row = document.querySelector(`.list-area [data-parcel-id="${parcelId}"]`);
  if (!row) return null;
  return { name: row.querySelector('.head-button .name')?.textContent.trim(), badge: getComputedStyle(row.querySelector('.badge')).backgroundColor };
}
const shown = (app, parcelId) => app.evaluate(`(${rowState.toString()})(${JSON.stringify(parcelId)})`);
const waitShown = (app, what, parcelId, check) => waitFor(what, async () => check(await shown(app, parcelId)));

test('an edit of the third parcel is stored on its own parcel while the other program deletes the first', async () => {
  const fourthBefore = await serverDoc('vqz_parcel', parcelIds[3]);
  const fourthHolder = await serverDoc('vqz_righter', holderIds[3]);
  await openEditor(second, parcelIds[2]);
  await typeInto(second, '姓名', '丙三（改）');

  // The leader deletes the first parcel; the technician's list loses it while the editor stays open.
  await deleteFromList(first, parcelIds[0]);
  await second.waitForValue('the first row gone from the other list', `!(${hasRow(parcelIds[0])})`);
  assert.equal(await second.evaluate(`document.querySelector(${JSON.stringify(`${rowSelector(parcelIds[2])} ${EDITOR}`)}) !== null`), true, 'the editor stays on its parcel');

  await closeEditor(second, parcelIds[2]);
  await editorClosed(second);
  await onServer('the edit on its own parcel', 'vqz_righter', holderIds[2], (doc) => doc.name === '丙三（改）');
  // The parcel that moved up to the edited row's position is untouched.
  assert.deepEqual(await serverDoc('vqz_parcel', parcelIds[3]), fourthBefore);
  assert.deepEqual(await serverDoc('vqz_righter', holderIds[3]), fourthHolder);
  assert.equal((await serverDoc('vqz_parcel', parcelIds[2])).examineState, 0);
});

test('two users editing one holder: different fields are both kept, the same field is put to the one saving second', async () => {
  const id = parcelIds[1];
  // Different fields.
  let notices = await noticesOf(second);
  await openEditor(second, id);
  await typeInto(second, '手机号', '13900000002');
  await openEditor(first, id);
  await typeInto(first, '姓名', '乙二（组长改）');
  await closeEditor(first, id);
  await editorClosed(first);
  await onServer("the leader's name on the server", 'vqz_righter', holderIds[1], (doc) => doc.name === '乙二（组长改）');
  // The technician is told that the parcel changed while the editor is open.
  await changedNotice(second, notices);
  await closeEditor(second, id);
  await editorClosed(second);
  const both = await onServer('both changes on the server', 'vqz_righter', holderIds[1], (doc) => doc.phone === '13900000002');
  assert.equal(both.name, '乙二（组长改）');

  // The same field.
  await waitShown(second, "the leader's name in the technician's list", id, (row) => row?.name === '乙二（组长改）');
  notices = await noticesOf(second);
  await openEditor(second, id);
  await typeInto(second, '姓名', '乙二（技术员改）');
  await openEditor(first, id);
  await typeInto(first, '姓名', '乙二（组长再改）');
  await closeEditor(first, id);
  await editorClosed(first);
  await onServer("the leader's second name on the server", 'vqz_righter', holderIds[1], (doc) => doc.name === '乙二（组长再改）');
  await changedNotice(second, notices);
  await closeEditor(second, id);
  await waitForDialog(second, '选择保留的修改');
  const asked = await dialogText(second, '选择保留的修改');
  assert.match(asked, /姓名/);
  assert.match(asked, /乙二（技术员改）/);
  assert.match(asked, /乙二（组长再改）/);
  await second.screenshot(join(artifactDir, 'concurrent-edits-conflict.png'));
  // Nothing is written before the choice.
  assert.equal((await serverDoc('vqz_righter', holderIds[1])).name, '乙二（组长再改）');
  await second.click(`${dialog('选择保留的修改')} input[value="mine"]`);
  await second.click(`${dialog('选择保留的修改')} button.primary`);
  await editorClosed(second);
  await onServer("the technician's chosen name on the server", 'vqz_righter', holderIds[1], (doc) => doc.name === '乙二（技术员改）');
  assert.equal((await serverDoc('vqz_righter', holderIds[1])).phone, '13900000002');
});

test('an edit of a parcel with a verdict sets it back to 待审核 after a warning naming the verdict', async () => {
  const id = parcelIds[3];
  // A reviewer elsewhere rejects the parcel.
  const stored = await serverDoc('vqz_parcel', id);
  await requestJson(`${standins.urls.documentDb}/vqz_parcel/${id}`, {
    method: 'PUT',
    token: leader.token,
    body: { ...stored, examineState: 3, rejectReason: '界址不清', updatedAt: Date.now() },
  });
  // The rejected row's badge turns #EB6447 in the technician's list.
  await waitShown(second, 'the rejection in the technician’s list', id, (row) => row?.badge === 'rgb(235, 100, 71)');
  await openEditor(second, id);
  await typeInto(second, '姓名', '丁四（补正）');
  await closeEditor(second, id);
  await waitForDialog(second, '审核结论将退回');
  assert.match(await dialogText(second, '审核结论将退回'), /当前为“二审未通过”/);
  await second.screenshot(join(artifactDir, 'concurrent-edits-verdict-warning.png'));
  assert.equal((await serverDoc('vqz_parcel', id)).examineState, 3, 'nothing written before the answer');
  await second.click(`${dialog('审核结论将退回')} button.primary`);
  await editorClosed(second);
  const parcel = await onServer('the parcel back to 待审核', 'vqz_parcel', id, (doc) => doc.examineState === 0);
  assert.equal(parcel.rejectReason, '界址不清', 'the last rejection keeps its reason');
  await onServer('the edit on the server', 'vqz_righter', holderIds[3], (doc) => doc.name === '丁四（补正）');

  // Deleting a parcel with a verdict names it first.
  const verdictParcel = await serverDoc('vqz_parcel', parcelIds[1]);
  await requestJson(`${standins.urls.documentDb}/vqz_parcel/${parcelIds[1]}`, {
    method: 'PUT', token: leader.token, body: { ...verdictParcel, examineState: 5, rejectReason: '材料不全', updatedAt: Date.now() },
  });
  await waitShown(first, 'the verdict in the leader’s list', parcelIds[1], (row) => row?.badge === 'rgb(252, 151, 61)');
  await deleteFromList(first, parcelIds[1], false);
  assert.match(await dialogText(first, '删除操作'), /当前为“三审未通过”/);
  await first.screenshot(join(artifactDir, 'concurrent-edits-delete-warning.png'));
  await first.click(`${dialog('删除操作')} button.secondary`);
  assert.equal((await serverDoc('vqz_parcel', parcelIds[1])).examineState, 5);
});

test('a parcel deleted under an open edit: the user is told and what was typed is stored as a new parcel', async () => {
  const id = parcelIds[2];
  await openEditor(second, id);
  await typeInto(second, '姓名', '丙三（另存）');
  await deleteFromList(first, id);
  await waitForDialog(second, '地块已被删除');
  assert.match(await second.evaluate(`document.querySelector(${JSON.stringify(`${dialog('地块已被删除')} textarea`)}).value`), /丙三（另存）/);
  await second.screenshot(join(artifactDir, 'concurrent-edits-deleted-elsewhere.png'));
  await second.click(`${dialog('地块已被删除')} button.primary`);
  await editorClosed(second);
  const holders = async () => (await requestJson(`${standins.urls.documentDb}/vqz_righter/_all_docs?include_docs=true`, { token: leader.token })).rows.map((r) => r.doc);
  await waitFor('the typed holder on a new parcel', async () => (await holders()).some((d) => d.name === '丙三（另存）' && !parcelIds.includes(d.parcelId)));
});

test('closing the window with the list editor open stores the edit, which reaches the server after a restart without the project opened', async () => {
  // A program of its own whose home folder outlives it, so it can start again.
  const home = freshHome('close');
  const started = [];
  try {
    const app = await launchApp({ home, env: standins.env });
    started.push(app);
    await storeLogin(app, technician);
    await openHome(technician, app, [parcelIds[3]]);
    // Cut off from the document server (as its indicator shows): the edit can reach it only after the restart.
    await app.session.send('Network.enable');
    await app.session.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await app.waitForValue('the program to show it is offline', `document.querySelector('.sync-indicator')?.dataset.state === 'offline'`);
    await openEditor(app, parcelIds[3]);
    await typeInto(app, '手机号', '13700000004');
    // Closed as the system closes it: the page is asked, saves, and lets it close.
    assert.equal(await app.close(), 0);
    assert.ok(!app.output.stderr.includes('the page did not answer the close request in time'), app.output.stderr);
    assert.notEqual((await serverDoc('vqz_righter', holderIds[3])).phone, '13700000004', 'nothing reached the server before the close');

    // Started again, the program stays at its login page; its stores send the saved edit up.
    const again = await launchApp({ home, env: standins.env });
    started.push(again);
    await onServer('the edit made before the close on the server', 'vqz_righter', holderIds[3], (doc) => doc.phone === '13700000004');
    assert.equal(await again.evaluate('location.pathname'), '/', 'the project was not opened');
    assert.equal(await again.evaluate(`Object.keys(localStorage).filter((k) => k.startsWith('tenurist.editDraft.')).length`), 0, 'no draft left: the edit was saved');
  } finally {
    await closePrograms(started);
    rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  }
});

test('"删除" of the parcel detail and of the edit form asks first, as the list does', async () => {
  const id = parcelIds[3];
  const header = '.quanshu > header .text-button';
  const inMode = (mode) => first.waitForValue(`mode ${mode}`, `document.querySelector('.quanshu')?.dataset.mode === '${mode}'`);
  // The parcel selected in the list, then its detail from the map mode.
  await expandRow(first, id);
  await first.click('button[aria-label="地图模式"]');
  await inMode(1);
  await first.click(header, { text: '查看详情' });
  await inMode(3);
  await first.click(header, { text: '删除' });
  await waitForDialog(first, '删除操作');
  assert.doesNotMatch(await dialogText(first, '删除操作'), /当前为/, 'a parcel in 待审核 has no verdict to name');
  await first.click(`${dialog('删除操作')} button.secondary`);
  assert.equal((await serverDoc('vqz_parcel', id))?._id, id, 'declined: the parcel stays');

  // From the edit form, confirmed.
  await first.click(header, { text: '编辑' });
  await inMode(4);
  await first.click(header, { text: '删除' });
  await waitForDialog(first, '删除操作');
  assert.equal((await serverDoc('vqz_parcel', id))?._id, id, 'nothing deleted before the answer');
  await first.click(`${dialog('删除操作')} button.danger`);
  await waitFor('the parcel deleted on the server', async () => (await serverDoc('vqz_parcel', id)) === null);
  await inMode(1);
});

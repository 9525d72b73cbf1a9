// Two running programs, each with its own home folder and so its own local
// stores, logged in as two users of the same company on the same project's
// home: a parcel saved in one shows in the other's list without reopening the
// project, and a row the other user is editing keeps their typing, with a
// notice, when the parcel changes underneath; its save then asks which value
// of a field both changed to keep.
//
// Both delays, from the saving program to the document server and from there
// to the other list, are measured and reported; the sync's speed goal is not
// judged here, since a busy machine slows any delivery.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactDir, waitFor } from './driver.mjs';
import { closePrograms, launchLoggedIn, loginThroughApi, requestJson, startDeploymentStandins } from './standins.mjs';
import { ring, twoUserProject, watchNotices } from './tenureSeed.mjs';

const now = Date.now();
const PROJECT = `project_${now}_live1`;
const PROJECT_NAME = '青山林场同步试点';
const SEEDED_PARCEL = `parcel_${now}_livea`;
const SEEDED_HOLDER = '王五';
const CENTRE = [105.0, 32.4];
// The second seeded user, in the group with every project right.
const SECOND_PHONE = '13800000001';
const NOTICE = '该地块已在其他设备上修改，保存时将与之合并';

let standins;
let leader;
let technician;
// The leader's program saves; the technician's program watches.
let first;
let second;
const apps = [];

function seedDocuments() {
  const stamps = { createdAt: now, updatedAt: now };
  const tech = technician.uid;
  return [
    ['vqz_project', twoUserProject({ id: PROJECT, name: PROJECT_NAME, centre: CENTRE, leader, technician, stamps })],
    // The technician's own parcel: both users may edit it in the list.
    ['vqz_parcel', {
      _id: SEEDED_PARCEL, ...stamps, projectId: PROJECT, jUid: tech, jsfwr: technician.nickname ?? '', symj: '', examineState: 0, rejectReason: '',
      polygon: {
        type: 'Feature', properties: { id: SEEDED_PARCEL, jUid: tech },
        geometry: { type: 'Polygon', coordinates: [ring(CENTRE[0] - 0.05, CENTRE[1] - 0.05, CENTRE[0] + 0.05, CENTRE[1] + 0.05)] },
      },
    }],
    ['vqz_righter', { _id: `righter_${now}_livea`, ...stamps, projectId: PROJECT, parcelId: SEEDED_PARCEL, name: SEEDED_HOLDER, zjlx: '协议', fj: [] }],
  ];
}

before(async () => {
  standins = await startDeploymentStandins();
  [leader, technician] = [await loginThroughApi(standins), await loginThroughApi(standins, SECOND_PHONE)];
  assert.equal(leader.cid, technician.cid, 'both users belong to the same company');
  for (const [database, doc] of seedDocuments()) {
    const reply = await requestJson(`${standins.urls.documentDb}/${database}/${doc._id}`, { method: 'PUT', body: doc, token: leader.token });
    assert.equal(reply.ok, true, `${database}/${doc._id}: ${JSON.stringify(reply)}`);
  }
  mkdirSync(artifactDir, { recursive: true });
  // Each program gets a home folder of its own, and with it its own local stores.
  // One after the other: a start that fails then leaves no other one half-way.
  first = await openHome(leader);
  second = await openHome(technician);
  assert.notEqual(first.folders.home, second.folders.home);
});

after(async () => {
  await closePrograms(apps);
  await standins?.stop();
});

async function openHome(login) {
  const app = await launchLoggedIn(standins, login, apps);
  await app.navigate(`tenurist://app/project/home?projectId=${PROJECT}`);
  await app.waitForValue('the project overview', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`);
  await app.click('button[aria-label="关闭项目概况"]');
  await app.waitForValue('the seeded row', rowName(SEEDED_PARCEL, SEEDED_HOLDER));
  // Marks this document: a reload or a reopened project would lose the mark.
  await app.evaluate('window.__liveSyncPage = true');
  await watchNotices(app);
  return app;
}

const rowSelector = (parcelId) => `.list-area [data-parcel-id=${JSON.stringify(parcelId)}]`;

/** True once the list has the parcel's row under that holder name. */
const rowName = (parcelId, name) =>
  `document.querySelector(${JSON.stringify(`${rowSelector(parcelId)} .head-button .name`)})?.textContent.trim() === ${JSON.stringify(name)}`;

const EDITOR = '[data-testid="parcel-list-editor"]';
// The first labelled field of the list editor is the shown holder's name.
const NAME_FIELD = `${EDITOR} label.field input`;

/** Opens the parcel's row in the list and its editor, as the pencil does. */
async function openEditor(app, parcelId) {
  await app.click(`${rowSelector(parcelId)} .head-button`);
  await app.click(`${rowSelector(parcelId)} button.pencil`);
  await app.waitForValue('the list editor', `!!document.querySelector(${JSON.stringify(`${rowSelector(parcelId)} ${EDITOR}`)})`);
}

/** Replaces the holder's name in the open editor by typing over it. */
async function typeName(app, name) {
  await app.click(NAME_FIELD);
  await app.evaluate(`document.activeElement.select(), true`);
  await app.session.send('Input.insertText', { text: name });
  await app.waitForValue('the typed name', `document.querySelector(${JSON.stringify(NAME_FIELD)})?.value === ${JSON.stringify(name)}`);
}

/** Closes the open editor by its row's head, which stores the row. */
async function closeEditor(app, parcelId) {
  await app.click(`${rowSelector(parcelId)} .head-button`);
  await app.waitForValue('the editor closed', `!document.querySelector(${JSON.stringify(EDITOR)})`);
}

/** The documents of one server database, with their bodies. */
async function serverDocs(database) {
  const reply = await requestJson(`${standins.urls.documentDb}/${database}/_all_docs?include_docs=true`, { token: leader.token });
  return reply.rows.map((row) => row.doc).filter((doc) => doc && !doc._id.startsWith('_design/'));
}

/** The moment `probe` first holds. */
async function momentOf(what, probe) {
  await waitFor(what, probe);
  return Date.now();
}

const holderOnServer = (parcelId, name) => async () =>
  (await serverDocs('vqz_righter')).some((doc) => doc.parcelId === parcelId && doc.name === name);

// The delays are reported, not judged: on a busy machine they say more about
// the machine than about the sync.
function reportDelays(t, what, { saved, onServer, shown }) {
  t.diagnostic(`${what}: save → server ${onServer - saved} ms, server → other program ${shown - onServer} ms`);
}

let addedParcel;

test("a parcel added in one program shows in the other one's list", async (t) => {
  const knownParcels = new Set((await serverDocs('vqz_parcel')).map((doc) => doc._id));
  // The server and the other list are watched from before the click, so neither moment is missed.
  let newParcel = null;
  const reachesServer = momentOf('the new parcel on the server', async () => {
    newParcel ??= (await serverDocs('vqz_parcel')).find((doc) => doc.projectId === PROJECT && !knownParcels.has(doc._id))?._id ?? null;
    return newParcel;
  });
  const shownInSecond = momentOf('the new parcel in the other list', () =>
    second.evaluate(`[...document.querySelectorAll('.list-area [data-parcel-id]')].some((row) => !${JSON.stringify([...knownParcels])}.includes(row.dataset.parcelId))`),
  );

  const saved = Date.now();
  await first.click('button[aria-label="增加地块"]');
  // The row is shown once the parcel and its holder are in the local stores; its editor opens on it.
  addedParcel = await first.waitForValue('the new row and its editor', `document.querySelector(${JSON.stringify(EDITOR)})?.closest('[data-parcel-id]')?.dataset.parcelId`);
  const [onServer, shown] = await Promise.all([reachesServer, shownInSecond]);
  assert.equal(newParcel, addedParcel);
  await second.waitForValue('the new row with its holder', rowName(addedParcel, '权属人1'));
  await second.screenshot(join(artifactDir, 'live-sync-second-program.png'));
  reportDelays(t, 'the new parcel', { saved, onServer, shown });
});

test("a holder renamed in one program's list editor shows in the other one's list", async (t) => {
  assert.ok(addedParcel, 'the parcel added before');
  // The editor the add opened is still open in the first program.
  await typeName(first, '赵六');
  const reachesServer = momentOf('the new name on the server', holderOnServer(addedParcel, '赵六'));
  const shownInSecond = momentOf('the new name in the other list', () => second.evaluate(rowName(addedParcel, '赵六')));
  const saved = Date.now();
  // Closing the editor stores the row.
  await closeEditor(first, addedParcel);
  const [onServer, shown] = await Promise.all([reachesServer, shownInSecond]);
  reportDelays(t, 'the new name', { saved, onServer, shown });
});

test('a row under edit keeps what its user typed; a change of that very parcel is announced', async (t) => {
  assert.ok(addedParcel, 'the parcel added before');
  await openEditor(second, SEEDED_PARCEL);
  await typeName(second, '孙七');
  const noticesBefore = await second.evaluate('window.__notices.length');

  // Another parcel changing elsewhere reaches the list, with no notice about the row under edit.
  await openEditor(first, addedParcel);
  await typeName(first, '钱八');
  await closeEditor(first, addedParcel);
  await waitFor('the other parcel changed in the list under edit', () => second.evaluate(rowName(addedParcel, '钱八')));
  assert.deepEqual(await second.evaluate(`window.__notices.slice(${noticesBefore})`), [], 'no notice for a change of another parcel');

  // The parcel under edit changes elsewhere.
  await openEditor(first, SEEDED_PARCEL);
  await typeName(first, '周九');
  const reachesServer = momentOf('the changed holder on the server', holderOnServer(SEEDED_PARCEL, '周九'));
  const noticed = momentOf('the notice in the editing program', () => second.evaluate(`window.__notices.includes(${JSON.stringify(NOTICE)})`));
  const saved = Date.now();
  await closeEditor(first, SEEDED_PARCEL);
  const [onServer, shown] = await Promise.all([reachesServer, noticed]);
  await second.screenshot(join(artifactDir, 'live-sync-notice.png'));
  reportDelays(t, 'the notice', { saved, onServer, shown });
  assert.equal(await second.evaluate(`document.querySelector(${JSON.stringify(NAME_FIELD)})?.value`), '孙七', 'the typed name stays in the editor');
  assert.ok(await second.evaluate(rowName(SEEDED_PARCEL, '孙七')), "the row's head shows the typed name");

  // Closing the edit asks which name to keep; the one typed here is stored and the first program follows.
  await second.click(`${rowSelector(SEEDED_PARCEL)} .head-button`);
  const choice = '[role="dialog"][aria-label="选择保留的修改"]';
  await second.waitForValue('the question which name to keep', `!!document.querySelector(${JSON.stringify(choice)})`);
  await second.click(`${choice} input[value="mine"]`);
  await second.click(`${choice} button.primary`);
  await second.waitForValue('the editor closed', `!document.querySelector(${JSON.stringify(EDITOR)})`);
  await waitFor('the typed name on the server', holderOnServer(SEEDED_PARCEL, '孙七'));
  await first.waitForValue('the typed name in the first program', rowName(SEEDED_PARCEL, '孙七'));

  for (const app of [first, second]) assert.equal(await app.evaluate('window.__liveSyncPage === true'), true, 'the project stayed open');
});

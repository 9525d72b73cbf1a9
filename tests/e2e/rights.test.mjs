// Rights in the real program against the local stand-ins: the read-only member
// and the member without a group log in through the page, are offered no write
// they may not make, are refused each write started anyway through the page's
// own modules (nothing changes on the business API or the document server),
// and are sent back from a module or a project opened by its address.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { attemptWrite, findWriters, holds, writerChunks } from '../../web/tests/browser/pageWrites.mjs';
import { launchApp } from './driver.mjs';
import { closePrograms, loginThroughApi, loginThroughPage, openMenu, requestJson, startDeploymentStandins } from './standins.mjs';

const READ_ONLY = '13800000002'; // 李四 (3), read-only group: projects, departments and roster to read
const NO_GROUP = '13800000005'; // 孙七 (6), no group
const now = Date.now();
const NAMED = `project_${now}_right`;
const OTHER = `project_${now}_other`;
const PARCEL = `parcel_${now}_right`;

let standins;
let admin;
const apps = [];

const documentDb = (path, options = {}) => requestJson(`${standins.urls.documentDb}${path}`, { token: admin.token, ...options });
const businessApi = (path) => requestJson(`${standins.urls.businessApi}${path}`, { token: admin.token });

before(async () => {
  standins = await startDeploymentStandins();
  admin = await loginThroughApi(standins);
  const stamps = { createdAt: now, updatedAt: now, cid: 1, uid: 1, createName: '林青山', lngLat: [105.03, 32.37] };
  // 李四 reviews the first project and 孙七 works on it; the second names neither.
  await documentDb(`/vqz_project/${NAMED}`, { method: 'PUT', body: { ...stamps, name: '只读权限项目', plUid: 2, tlUid: 1, jUid: [6], sUid: [3], dUid: [4] } });
  await documentDb(`/vqz_project/${OTHER}`, { method: 'PUT', body: { ...stamps, name: '无关项目', plUid: 2, tlUid: 1, jUid: [4], sUid: [2], dUid: [4] } });
  await documentDb(`/vqz_parcel/${PARCEL}`, {
    method: 'PUT',
    body: { ...stamps, projectId: NAMED, jUid: 6, jsfwr: '孙七', symj: '1.00', examineState: 0, rejectReason: '', polygon: '' },
  });
});

after(async () => {
  await closePrograms(apps);
  await standins?.stop();
});

const hasToast = (text) => `[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(${JSON.stringify(text)}))`;
const railTexts = `[...document.querySelectorAll('nav.rail .tile')].map((t) => t.textContent.trim())`;
const moduleReady = `!document.querySelector('.content .status') && !document.querySelector('.loading-overlay')`;

async function loggedIn(phone) {
  const app = await launchApp({ env: standins.env });
  apps.push(app);
  await loginThroughPage(app, standins, phone);
  await pageWriters(app);
  return app;
}

// Taken again after every page load, which drops them.
async function pageWriters(app) {
  assert.deepEqual(await app.evaluate(findWriters(writerChunks(process.env.TENURIST_ASSET_DIR))), [true, true, true]);
}

async function refused(app, write, message, args) {
  await pageWriters(app);
  assert.equal(await app.evaluate(attemptWrite(write, args)), message, write);
  await app.waitForValue(`the message "${message}"`, hasToast(message));
}

async function sentBack(app, path, message) {
  await app.evaluate(`location.href = ${JSON.stringify(path)}; true`);
  await app.waitForValue(`the way back from ${path}`, `location.pathname === '/main' && ${hasToast(message)}`);
}

// The document server's sequence numbers: they move with every write.
async function serverSequences() {
  const seq = async (db) => JSON.stringify((await documentDb(`/${db}`)).update_seq);
  return [await seq('vqz_project'), await seq('vqz_parcel')];
}

test('the read-only member is offered no write, is refused each one started anyway, and is sent back from a project not his', async () => {
  const departments = (await businessApi('/company/department/user')).data;
  const sequences = await serverSequences();
  const app = await loggedIn(READ_ONLY);
  assert.deepEqual(await app.evaluate(railTexts), ['主体信息', '项目管理', '部门管理', '花名册']);

  // The project he reviews reaches this device by sync; its card offers him nothing to change.
  await app.waitForValue('the project in this device store', holds('__projects', NAMED));
  await openMenu(app, '项目管理');
  await app.waitForValue('the card', `${moduleReady} && [...document.querySelectorAll('.card')].some((c) => c.textContent.includes('只读权限项目'))`);
  assert.equal(await app.evaluate(`!!document.querySelector('button.add') || !!document.querySelector('.card [aria-label="项目菜单"]')`), false);

  await openMenu(app, '部门管理');
  await app.waitForValue('the departments', `${moduleReady} && document.querySelectorAll('[data-department-id]').length > 0`);
  assert.equal(await app.evaluate(`document.querySelectorAll('[aria-label="添加部门"], [aria-label="添加子部门"], [aria-label="编辑部门"], [aria-label="删除部门"]').length`), 0);

  await refused(app, 'addDepartment', '没有添加部门的权限');
  await refused(app, 'editProject', '没有编辑项目的权限', { id: NAMED });
  await app.waitForValue('the parcel in this device store', holds('__parcels', PARCEL));
  await refused(app, 'editParcel', '没有修改该地块的权限', { id: PARCEL });
  await refused(app, 'removeParcel', '没有删除该地块的权限', { id: PARCEL });

  await sentBack(app, `/project/home?projectId=${OTHER}`, '没有访问该项目的权限，已返回主页');

  assert.deepEqual((await businessApi('/company/department/user')).data, departments);
  assert.deepEqual(await serverSequences(), sequences);
  assert.equal((await documentDb(`/vqz_project/${NAMED}`)).name, '只读权限项目');
  await closePrograms(apps.splice(0));
});

test('the member without a group is sent back from the modules he opens by address, and refused his writes', async () => {
  const staff = (await businessApi('/company/user')).data;
  const sequences = await serverSequences();
  const app = await loggedIn(NO_GROUP);
  assert.deepEqual(await app.evaluate(railTexts), ['主体信息']);

  await sentBack(app, '/project/list', '没有访问该页面的权限，已返回主页');
  // He works on this project, but his group gives him no project module.
  await sentBack(app, `/project/home?projectId=${NAMED}`, '没有访问该页面的权限，已返回主页');
  await refused(app, 'addStaff', '没有添加员工的权限');
  await refused(app, 'createProject', '没有新建项目的权限', { uid: 6 });

  assert.deepEqual((await businessApi('/company/user')).data.map((m) => m.phone), staff.map((m) => m.phone));
  assert.deepEqual(await serverSequences(), sequences);
  await closePrograms(apps.splice(0));
});

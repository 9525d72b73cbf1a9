// What a read-only member and a member without a group may not do, in Chromium
// against the stand-in services: the page offers none of it, refuses each
// write started anyway (as a stale button or a page fault would) with its
// reason, sends no write to any server, and sends them back from a module or
// a project opened by its address.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { buildDir, phoneLogin, startHarness } from './accountsHarness.mjs';
import { CHROMIUM_ARGS } from './mapTestKit.mjs';
import { attemptWrite, findWriters, holds, writerChunks } from './pageWrites.mjs';

// Seeded staff: 李四 (3) of the read-only group (projects, departments and
// roster to read), 孙七 (6) without a group.
const READ_ONLY = { phone: '13800000002', uid: 3 };
const NO_GROUP = { phone: '13800000005', uid: 6 };
const now = Date.now();
// 李四 reviews the first project and 孙七 works on it; the second names neither.
const NAMED = `project_${now}_right`;
const OTHER = `project_${now}_other`;
const PARCEL = `parcel_${now}_right`;
const RIGHTER = `righter_${now}_right`;

let harness;
let adminToken;

before(async () => {
  harness = await startHarness({ args: CHROMIUM_ARGS });
  const page = await harness.newPage();
  await phoneLogin(harness, page, harness.testPhone);
  adminToken = await page.evaluate(() => localStorage.getItem('token'));
  await page.context().close();
  const stamps = { createdAt: now, updatedAt: now, cid: 1, uid: 1, createName: '林青山', lngLat: [105.03, 32.37] };
  await put('vqz_project', { _id: NAMED, ...stamps, name: '只读权限项目', plUid: 2, tlUid: 1, jUid: [NO_GROUP.uid], sUid: [READ_ONLY.uid], dUid: [4] });
  await put('vqz_project', { _id: OTHER, ...stamps, name: '无关项目', plUid: 2, tlUid: 1, jUid: [4], sUid: [2], dUid: [4] });
  await put('vqz_parcel', {
    _id: PARCEL, ...stamps, projectId: NAMED, jUid: NO_GROUP.uid, jsfwr: '孙七', symj: '1.00', examineState: 0, rejectReason: '',
    polygon: { type: 'Feature', properties: { id: PARCEL, jUid: NO_GROUP.uid }, geometry: { type: 'Polygon', coordinates: [[[105.03, 32.37], [105.04, 32.37], [105.04, 32.38], [105.03, 32.37]]] } },
  });
  await put('vqz_righter', { _id: RIGHTER, ...stamps, projectId: NAMED, parcelId: PARCEL, name: '权属人甲', phone: '', zjlx: '林权证', fj: [] });
});
after(async () => harness?.stop());

async function documents(method, pathname, body) {
  const res = await fetch(harness.urls.documentDb + pathname, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: adminToken },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

async function put(database, doc) {
  const reply = await documents('PUT', `/${database}/${doc._id}`, doc);
  assert.equal(reply.ok, true, JSON.stringify(reply));
}

const businessApi = (pathname) => fetch(harness.urls.businessApi + pathname, { headers: { Authorization: adminToken } }).then((r) => r.json());

// Reads of the replication and of the business API are no writes; nor are the
// replication's own checkpoints, the login and its SMS.
const READS = /\/(_revs_diff|_bulk_get|_all_docs|_find|_changes|_local\/)/;

/** Every write the page sends to the business API or the document server. */
function watchWrites(page) {
  const writes = [];
  page.on('request', (request) => {
    const method = request.method();
    if (['GET', 'HEAD', 'OPTIONS'].includes(method)) return;
    const url = request.url();
    const { pathname } = new URL(url);
    if (url.startsWith(harness.deployment.businessApiOrigin) && !/^\/(sms|login)(\/|$)/.test(pathname)) writes.push(`${method} ${pathname}`);
    if (url.startsWith(harness.deployment.documentDbOrigin) && !READS.test(pathname)) writes.push(`${method} ${pathname}`);
  });
  return writes;
}

async function login(user) {
  const page = await harness.newPage();
  await page.addInitScript(keepToasts);
  const writes = watchWrites(page);
  await phoneLogin(harness, page, user.phone);
  return { page, writes };
}

const rail = (page) => page.getByRole('navigation', { name: '菜单' });

async function openModule(page, label, ready) {
  await rail(page).getByRole('button', { name: label }).click();
  await page.getByText('正在加载页面内容...').waitFor({ state: 'detached' });
  await page.locator(ready).first().waitFor();
  await page.locator('.loading-overlay').waitFor({ state: 'detached' });
}

/**
 * Keeps the text of every toast the page shows. A toast goes after a few
 * seconds, which a busy machine can spend before a wait for it begins.
 */
function keepToasts() {
  const seen = (window.__toastsSeen = new Set());
  new MutationObserver(() => document.querySelectorAll('.toast').forEach((t) => seen.add(t.textContent))).observe(document, {
    childList: true,
    subtree: true,
    characterData: true
  });
}

async function toastShown(page, text) {
  await page.waitForFunction((text) => [...window.__toastsSeen].some((t) => t.includes(text)), text, { polling: 100 });
}

/** Takes the page's own writers (API table, project store, parcel store) from its chunks. */
async function pageWriters(page) {
  assert.deepEqual(await page.evaluate(findWriters(writerChunks(buildDir))), [true, true, true], 'the page modules were not found in the build');
}

/** Waits until this page's store holds the document (it comes by sync after the login). */
async function synced(page, store, id) {
  await page.waitForFunction(holds(store, id), null, { polling: 500 });
}

async function refusedWithMessage(page, write, message, args = {}) {
  assert.equal(await page.evaluate(attemptWrite(write, args)), message, write);
  await toastShown(page, message);
}

async function sentBack(page, path, message) {
  await page.goto(`${harness.origin}${path}`);
  await page.waitForURL(`${harness.origin}/main`);
  await toastShown(page, message);
}

describe('rights', () => {
  it('offers the read-only member no write and refuses each write started anyway', async () => {
    const departmentsBefore = (await businessApi('/company/department/user')).data;
    const groupsBefore = (await businessApi('/company/access')).data;
    const { page, writes } = await login(READ_ONLY);
    await rail(page).getByRole('button').first().waitFor();
    assert.deepEqual((await rail(page).getByRole('button').allTextContents()).map((t) => t.trim()), ['主体信息', '项目管理', '部门管理', '花名册']);

    // Projects: the card of the project he reviews, with no menu and no context entries.
    await pageWriters(page);
    await synced(page, '__projects', NAMED);
    await openModule(page, '项目管理', '.card');
    const card = page.locator('.card', { has: page.getByRole('heading', { name: '只读权限项目', exact: true }) });
    await card.waitFor();
    assert.equal(await page.getByRole('button', { name: '新建项目' }).count(), 0);
    assert.equal(await card.getByRole('button', { name: '项目菜单' }).count(), 0);
    await card.click({ button: 'right' });
    await page.locator('.context-menu').waitFor();
    assert.equal(await page.locator('.context-menu').getByRole('menuitem').count(), 0);
    await page.mouse.click(5, 790);

    // Departments and the roster: nothing to add, edit or delete.
    await openModule(page, '部门管理', '[data-department-id]');
    for (const name of ['添加部门', '添加子部门', '编辑部门', '删除部门']) assert.equal(await page.getByRole('button', { name }).count(), 0, name);
    await openModule(page, '花名册', '.roster');
    await page.getByText('李四').first().waitFor();
    assert.equal(await page.getByRole('button', { name: '添加员工' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: /的操作$/ }).count(), 0);

    // Writes started anyway through the page's own modules.
    await refusedWithMessage(page, 'addDepartment', '没有添加部门的权限');
    await refusedWithMessage(page, 'editGroup', '没有编辑权限组的权限');
    await refusedWithMessage(page, 'disableStaff', '没有启用或禁用员工的权限');
    await refusedWithMessage(page, 'createProject', '没有新建项目的权限', { uid: READ_ONLY.uid });
    await refusedWithMessage(page, 'editProject', '没有编辑项目的权限', { id: NAMED });
    await refusedWithMessage(page, 'removeProject', '没有删除项目的权限', { id: NAMED });
    await synced(page, '__parcels', PARCEL);
    await refusedWithMessage(page, 'editParcel', '没有修改该地块的权限', { id: PARCEL });
    await refusedWithMessage(page, 'passParcel', '没有审核该地块的权限', { id: PARCEL });
    await refusedWithMessage(page, 'removeParcel', '没有删除该地块的权限', { id: PARCEL });

    // Nothing reached a server, and nothing changed there.
    await page.waitForTimeout(2000);
    assert.deepEqual(writes, []);
    assert.deepEqual((await businessApi('/company/department/user')).data, departmentsBefore);
    assert.deepEqual((await businessApi('/company/access')).data, groupsBefore);
    assert.equal((await documents('GET', `/vqz_project/${NAMED}`)).name, '只读权限项目');
    const parcel = await documents('GET', `/vqz_parcel/${PARCEL}`);
    assert.deepEqual([parcel.symj, parcel.examineState, parcel._rev.startsWith('1-')], ['1.00', 0, true]);
    await page.context().close();
  });

  it('opens the project the read-only member reviews without offering him parcels, and sends him back from one that names him in no role', async () => {
    const { page, writes } = await login(READ_ONLY);
    await page.goto(`${harness.origin}/project/home?projectId=${NAMED}`);
    await page.locator('.quanshu').waitFor();
    await page.waitForFunction(() => document.querySelector('.list-area')?.dataset.rows === '1');
    assert.equal(await page.getByRole('button', { name: '增加地块' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: '新建地块' }).count(), 0);

    await sentBack(page, `/project/home?projectId=${OTHER}`, '没有访问该项目的权限，已返回主页');
    assert.equal(await page.locator('.quanshu').count(), 0);
    assert.deepEqual(writes, []);
    await page.context().close();
  });

  it('sends the member without a group back from the modules he opens by address, and refuses his writes', async () => {
    const { page, writes } = await login(NO_GROUP);
    await rail(page).getByRole('button').first().waitFor();
    assert.deepEqual((await rail(page).getByRole('button').allTextContents()).map((t) => t.trim()), ['主体信息']);

    await sentBack(page, '/project/list', '没有访问该页面的权限，已返回主页');
    // He works on this project, but his group gives him no project module.
    await sentBack(page, `/project/home?projectId=${NAMED}`, '没有访问该页面的权限，已返回主页');
    assert.equal(await page.locator('.quanshu').count(), 0);
    // Going back does not open the refused page again.
    await page.goBack();
    assert.notEqual(new URL(page.url()).pathname, '/project/home');

    await pageWriters(page);
    await refusedWithMessage(page, 'addStaff', '没有添加员工的权限');
    await refusedWithMessage(page, 'editGroup', '没有编辑权限组的权限');
    await refusedWithMessage(page, 'createProject', '没有新建项目的权限', { uid: NO_GROUP.uid });
    await page.waitForTimeout(2000);
    assert.deepEqual(writes, []);
    assert.equal((await businessApi('/company/user')).data.some((m) => m.phone === '13800000099'), false);
    await page.context().close();
  });
});

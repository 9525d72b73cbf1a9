// Project list and project form in Chromium against the stand-in services:
// create with a picked location and staff roles, visibility by role, edit, a
// refused write, the controls by rights, deletion with every record, and a
// long list drawn as it scrolls.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { phoneLogin, startHarness } from './accountsHarness.mjs';
import { CHROMIUM_ARGS } from './mapTestKit.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

// Seeded staff: 林青山 (1, administrator), 张三 (2), 李四 (3) and 王五 (4) read-only,
// 孙七 (6) without a group. One more is added so that a read-only user is left out.
const READ_ONLY_NAMED = '13800000003'; // 王五
const READ_ONLY_LEFT_OUT = '13800000002'; // 李四
const EXTRA = { phone: '13800000008', name: '周八' };
const KUNMING = { longitude: 102.832891, latitude: 24.880095 };
const DATABASES = ['vqz_project', 'vqz_parcel', 'vqz_righter', 'vqz_lqz', 'vqz_bdcqz', 'vqz_protocol'];
const PROJECT_NAME = `青山林场确权-${Date.now().toString(36)}`;

let harness;
let adminToken;
let extraUid;
let projectId;

before(async () => {
  harness = await startHarness({ args: CHROMIUM_ARGS });
});
after(async () => harness?.stop());

const token = (page) => page.evaluate(() => localStorage.getItem('token'));

async function request(base, method, pathname, { body, auth = adminToken } = {}) {
  const res = await fetch(base + pathname, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: auth },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}
const documents = (method, pathname, options) => request(harness.urls.documentDb, method, pathname, options);

async function openProjects(page) {
  const rail = page.getByRole('navigation', { name: '菜单' });
  await rail.getByRole('button', { name: '项目管理' }).click();
  await page.getByText('正在加载页面内容...').waitFor({ state: 'detached' });
  await page.locator('.project-list').waitFor();
  await page.locator('.loading-overlay').waitFor({ state: 'detached' });
}

/**
 * Opens the module and waits for the card: a fresh profile's project store
 * fills by sync after the login, and the open list follows it.
 */
async function openProjectsListing(page, name) {
  await openProjects(page);
  const found = card(page, name);
  await found.waitFor();
  return found;
}

const card = (page, name) => page.locator('.card', { has: page.getByRole('heading', { name, exact: true }) });

async function choose(page, role, nickname) {
  await page.locator(`[data-role="${role}"] [role="combobox"]`).click();
  await page.locator(`[data-role="${role}"] [role="option"]`, { hasText: nickname }).click();
}

async function pickStaff(page, role, nicknames) {
  await page.locator(`[data-role="${role}"]`).getByRole('button', { name: '多选花名册' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('选择花名册人员').waitFor();
  for (const nickname of nicknames) await dialog.getByLabel(nickname, { exact: true }).check();
  await dialog.getByRole('button', { name: '确定' }).click();
  await dialog.waitFor({ state: 'detached' });
}

async function waitForServer(check) {
  for (const end = Date.now() + HANG_MS; Date.now() < end; ) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.fail('the document server never showed the change');
}

async function toastAppears(page, text) {
  await page.locator('.toast', { hasText: text }).first().waitFor();
}

/** Every document on the server that is the project or points at it. */
async function serverRecordsOf(id) {
  const found = [];
  for (const db of DATABASES) {
    const { body } = await documents('GET', `/${db}/_all_docs?include_docs=true`);
    for (const row of body.rows ?? []) {
      if (row.id === id || row.doc?.projectId === id) found.push(`${db}/${row.id}`);
    }
  }
  return found;
}

async function loginAs(phone) {
  const page = await harness.newPage();
  await phoneLogin(harness, page, phone);
  return page;
}

describe('projects', () => {
  it('creates a project with a picked location and three staff roles', async () => {
    const page = await harness.newPage({ context: { geolocation: KUNMING, permissions: ['geolocation'] } });
    await phoneLogin(harness, page, harness.testPhone);
    adminToken = await token(page);
    const added = await request(harness.urls.businessApi, 'POST', '/company/user', { body: EXTRA });
    extraUid = added.body.data.uid;
    assert.ok(extraUid, JSON.stringify(added.body));

    await openProjects(page);
    await page.getByRole('button', { name: '新建项目' }).click();
    await page.locator('header').getByRole('heading', { name: '新建项目' }).waitFor();
    await page.getByText('返回', { exact: true }).waitFor();

    // Saving an empty form stops at the first rule.
    await page.getByRole('button', { name: '保存' }).click();
    await toastAppears(page, '请输入项目名称');
    await page.getByPlaceholder('请输入项目名称').fill(PROJECT_NAME);
    await page.getByRole('button', { name: '保存' }).click();
    await toastAppears(page, '请选择项目位置');

    // The map opens at the device position (Kunming); the click at its centre is geocoded.
    await page.getByRole('button', { name: '打开地图标点' }).click();
    const panel = page.locator('.map-panel');
    await panel.locator('.maplibregl-canvas').waitFor();
    await page.waitForTimeout(4000); // the flight to the device position
    const box = await panel.locator('.map-element').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await panel.locator('[data-testid="pick-marker"]').waitFor();
    await panel.getByRole('button', { name: '确认位置' }).click();
    await panel.waitFor({ state: 'detached' });
    const areaTexts = await page.locator('.areas [role="combobox"]').allTextContents();
    assert.deepEqual(areaTexts.slice(0, 2).map((t) => t.trim()), ['云南省', '昆明市']);
    assert.notEqual(areaTexts[2].trim(), '请选择区县');

    await choose(page, 'plUid', '张三');
    await choose(page, 'tlUid', '孙七');
    await pickStaff(page, 'technician', ['王五']);
    // A leader and a technician cannot be picked again as reviewers.
    await page.locator('[data-role="auditor"]').getByRole('button', { name: '多选花名册' }).click();
    const dialog = page.getByRole('dialog');
    assert.equal(await dialog.getByLabel('张三', { exact: true }).isDisabled(), true);
    assert.equal(await dialog.getByLabel('王五', { exact: true }).isDisabled(), true);
    await dialog.getByLabel('林青山', { exact: true }).check();
    await dialog.getByRole('button', { name: '确定' }).click();
    await dialog.waitFor({ state: 'detached' });
    await pickStaff(page, 'sd', [EXTRA.name]);

    await page.locator('.ql-editor').fill('<b>林地</b> 120 亩');
    // The editor's own words are Chinese too.
    const fontPicker = await page.locator('.ql-font .ql-picker-label').evaluate((el) => getComputedStyle(el, '::before').content);
    assert.equal(fontPicker, '"无衬线"');
    await page.getByRole('button', { name: '保存' }).click();
    await toastAppears(page, '新建成功');
    await page.locator('header').getByRole('heading', { name: '项目管理' }).waitFor();
    await card(page, PROJECT_NAME).waitFor();
    projectId = await card(page, PROJECT_NAME).getAttribute('data-project-id');
    assert.match(projectId, /^project_\d+_[0-9a-z]{0,5}$/);
    assert.equal((await card(page, PROJECT_NAME).locator('.area').textContent()).trim(), '待整合');
    assert.equal((await card(page, PROJECT_NAME).locator('.creator').textContent()).trim(), '林青山');

    // The record reaches the document server as the form built it, through
    // this page's live replication (the page is not reloaded).
    let stored;
    await waitForServer(async () => (stored = (await documents('GET', `/vqz_project/${projectId}`)).body)._id);
    assert.equal(stored.name, PROJECT_NAME);
    assert.deepEqual([stored.province, stored.city, stored.address.startsWith('云南省昆明市')], ['云南省', '昆明市', true]);
    assert.equal(stored.lngLat.length, 2);
    assert.ok(Math.abs(stored.lngLat[0] - KUNMING.longitude) < 0.5 && Math.abs(stored.lngLat[1] - KUNMING.latitude) < 0.5, JSON.stringify(stored.lngLat));
    assert.deepEqual([stored.plUid, stored.tlUid, stored.jUid, stored.sUid, stored.dUid], [2, 6, [4], [1], [extraUid]]);
    assert.deepEqual(stored.uids, [1, 2, 6, 1, 4, extraUid].filter((id, i, all) => all.indexOf(id) === i));
    assert.deepEqual([stored.uid, stored.cid, stored.createName], [1, 1, '林青山']);
    assert.equal(stored.remark, '<b>林地</b> 120 亩');
    assert.deepEqual(stored.selectedTechnician.map((s) => s.nickname), ['王五']);

    // Opening the card leads to the project's home page.
    await openProjects(page);
    await card(page, PROJECT_NAME).click();
    await page.waitForURL(`${harness.origin}/project/home?projectId=${projectId}`);
    await page.context().close();
  });

  it('is listed for a user named in it and not for one left out', async () => {
    const named = await loginAs(READ_ONLY_NAMED);
    await openProjectsListing(named, PROJECT_NAME);
    // Read-only rights: no add button.
    assert.equal(await named.getByRole('button', { name: '新建项目' }).count(), 0);
    await named.context().close();

    const leftOut = await loginAs(READ_ONLY_LEFT_OUT);
    // Opened by its address, the project home sends him back once this device's store holds the project.
    await leftOut.goto(`${harness.origin}/project/home?projectId=${projectId}`);
    await leftOut.waitForURL(`${harness.origin}/main`);
    await toastAppears(leftOut, '没有访问该项目的权限，已返回主页');
    await openProjects(leftOut);
    await leftOut.getByRole('status', { name: '暂无项目' }).waitFor();
    assert.equal(await card(leftOut, PROJECT_NAME).count(), 0);
    await leftOut.context().close();
  });

  it('edits the project, and keeps the form when the write is refused', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    // The area tree comes only once the form is open: the province's cities must still be offered.
    let releaseAreas;
    const areasHeld = new Promise((resolve) => (releaseAreas = resolve));
    await page.route((url) => url.href.startsWith(harness.businessApiOrigin) && url.pathname === '/china', async (route) => {
      await areasHeld;
      await route.fallback();
    });
    await (await openProjectsListing(page, PROJECT_NAME)).getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '编辑' }).click();
    await page.locator('header').getByRole('heading', { name: '编辑项目' }).waitFor();
    releaseAreas();
    const citySelect = page.locator('[data-level="city"]');
    await citySelect.getByRole('combobox').click();
    await citySelect.getByRole('option', { name: '昆明市' }).waitFor();
    await page.keyboard.press('Escape');
    await citySelect.getByRole('listbox').waitFor({ state: 'detached' });
    assert.equal(await page.getByPlaceholder('请输入项目名称').inputValue(), PROJECT_NAME);
    assert.equal((await page.locator('.ql-editor').innerText()).trim(), '<b>林地</b> 120 亩');
    assert.deepEqual(
      (await page.locator('[data-role="technician"] .tag').allTextContents()).map((t) => t.trim()),
      ['王五'],
    );

    // Someone else changes the project meanwhile; a second tab of the same
    // profile shows when this device has it.
    const current = (await documents('GET', `/vqz_project/${projectId}`)).body;
    const elsewhere = `${PROJECT_NAME}-别处`;
    await documents('PUT', `/vqz_project/${projectId}`, { body: { ...current, name: elsewhere, updatedAt: Date.now() } });
    const other = await page.context().newPage();
    for (let seen = false; !seen; ) {
      await other.goto(`${harness.origin}/project/list`);
      await other.locator('.loading-overlay').waitFor({ state: 'detached' });
      seen = (await card(other, elsewhere).count()) > 0;
      if (!seen) await other.waitForTimeout(300);
    }
    await other.close();

    const edited = `${PROJECT_NAME}-改`;
    await page.getByPlaceholder('请输入项目名称').fill(edited);
    await page.getByRole('button', { name: '保存' }).click();
    await toastAppears(page, '保存失败：该项目已在别处修改');
    assert.equal(await page.getByPlaceholder('请输入项目名称').inputValue(), edited);
    await page.locator('header').getByRole('heading', { name: '编辑项目' }).waitFor();
    assert.equal((await page.locator('.areas [role="combobox"]').first().textContent()).trim(), '云南省');

    // The list follows the store: back on it, the other change shows.
    await page.getByText('返回', { exact: true }).click();
    await page.locator('header').getByRole('heading', { name: '项目管理' }).waitFor();
    await card(page, elsewhere).getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '编辑' }).click();
    await page.getByPlaceholder('请输入项目名称').fill(edited);
    await page.getByRole('button', { name: '保存' }).click();
    await toastAppears(page, '修改成功');
    await card(page, edited).waitFor();
    // The edit leaves this profile only through its replication.
    await waitForServer(async () => (await documents('GET', `/vqz_project/${projectId}`)).body.name === edited);
    await page.context().close();
  });

  it('shows the controls that the project rights allow', async () => {
    for (const [mask, contextEntries, cardEntries] of [
      [15, ['编辑', '删除'], ['编辑', '移除']],
      [10, ['编辑', '删除'], ['编辑', '移除']],
      [4, [], null],
    ]) {
      const page = await harness.newPage();
      await phoneLogin(harness, page, harness.testPhone);
      await page.evaluate((mask) => {
        const state = JSON.parse(localStorage.getItem('register_store_data'));
        state.userPermissions = { ...state.userPermissions, 2: mask };
        localStorage.setItem('register_store_data', JSON.stringify(state));
      }, mask);
      await page.reload();
      const target = await openProjectsListing(page, `${PROJECT_NAME}-改`);
      assert.equal(await page.getByRole('button', { name: '新建项目' }).count(), mask & 4 ? 1 : 0, `add button, mask ${mask}`);

      await target.click({ button: 'right' });
      const menu = page.locator('.context-menu');
      await menu.waitFor();
      assert.deepEqual((await menu.getByRole('menuitem').allTextContents()).map((t) => t.trim()), contextEntries, `mask ${mask}`);
      await page.mouse.click(5, 790);
      await menu.waitFor({ state: 'detached' });

      // The card menu offers only what the rights allow, and no menu without either right.
      if (cardEntries) {
        await target.getByRole('button', { name: '项目菜单' }).click();
        assert.deepEqual((await page.getByRole('menuitem').allTextContents()).map((t) => t.trim()), cardEntries);
        await page.getByRole('button', { name: '关闭菜单' }).click();
        assert.equal(page.url(), `${harness.origin}/main`, 'closing the card menu opens no project');
      } else {
        assert.equal(await target.getByRole('button', { name: '项目菜单' }).count(), 0, `card menu, mask ${mask}`);
      }

      if (mask === 15) {
        await target.getByRole('button', { name: '项目二维码' }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByText('扫描二维码访问项目信息').waitFor();
        const qr = await dialog.getByRole('img', { name: '项目二维码' }).getAttribute('data-qr-text');
        assert.deepEqual(JSON.parse(decodeURIComponent(qr)), { projectId, name: `${PROJECT_NAME}-改` });
        assert.equal(await dialog.getByRole('button', { name: '确定' }).count(), 0);
      }
      await page.context().close();
    }
  });

  it('deletes the project with its records on the server, also those this device never synced', async () => {
    const now = Date.now();
    const link = { projectId, parcelId: `parcel_${now}_aa`, righterId: `righter_${now}_aa` };
    const seeds = [
      ['vqz_parcel', { _id: link.parcelId, projectId }],
      ['vqz_parcel', { _id: `parcel_${now}_ab`, projectId }],
      ['vqz_righter', { _id: link.righterId, projectId, parcelId: link.parcelId, name: '张三' }],
      ['vqz_lqz', { _id: `lqz_${now}_aa`, ...link }],
      ['vqz_bdcqz', { _id: `bdcqz_${now}_aa`, ...link }],
      ['vqz_protocol', { _id: `protocol_${now}_aa`, ...link }],
      ['vqz_parcel', { _id: `parcel_${now}_other`, projectId: 'project_other' }],
    ];
    for (const [db, doc] of seeds) {
      const reply = await documents('PUT', `/${db}/${doc._id}`, { body: { ...doc, createdAt: now, updatedAt: now } });
      assert.equal(reply.body.ok, true, JSON.stringify(reply.body));
    }
    assert.equal((await serverRecordsOf(projectId)).length, 7);

    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    const target = await openProjectsListing(page, `${PROJECT_NAME}-改`);
    await target.getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '移除' }).click();
    const logged = [];
    page.on('console', (message) => message.type() === 'error' && logged.push(message.text()));
    await page.getByRole('alertdialog', { name: '确定删除吗？' }).getByRole('button', { name: '确定' }).click();
    // The deletion's own message: the login's may still be on screen.
    const shown = page.locator('.toast').filter({ hasText: '删除' }).first();
    await shown.waitFor();
    assert.equal((await shown.textContent()).trim(), '删除成功', logged.join('\n'));
    await target.waitFor({ state: 'detached' });

    // Deleted on the server before the success message; the project's own deletion follows by replication.
    assert.deepEqual((await serverRecordsOf(projectId)).filter((name) => !name.startsWith('vqz_project/')), []);
    await waitForServer(async () => (await serverRecordsOf(projectId)).length === 0);
    const other = await documents('GET', `/vqz_parcel/parcel_${now}_other`);
    assert.equal(other.body.projectId, 'project_other', 'records of other projects stay');
    await page.context().close();
  });
  it('draws only the cards in view of a long list, and the rest as it scrolls to the last project', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    const count = 60;
    const base = Date.now() - 86400000;
    const docs = Array.from({ length: count }, (_, i) => ({
      _id: `project_${base + i}_l${i.toString(36)}`,
      name: `${PROJECT_NAME}-列表${i}`,
      createdAt: base + i,
      updatedAt: base + i,
      uid: 1,
      plUid: 2,
      tlUid: 6,
      jUid: [4],
      sUid: [1],
      dUid: [6],
      createName: '林青山',
    }));
    const reply = await documents('POST', '/vqz_project/_bulk_docs', { body: { docs }, auth: await token(page) });
    assert.equal(reply.status, 201, JSON.stringify(reply.body));

    // Newest first: the last seeded project heads the list, the first one ends it.
    await openProjectsListing(page, docs[count - 1].name);
    const drawn = await page.locator('.project-list .card').count();
    assert.ok(drawn > 0 && drawn < count, `${drawn} cards drawn of ${count}`);
    assert.equal(await card(page, docs[0].name).count(), 0);

    await page.locator('.content').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await card(page, docs[0].name).waitFor();
    assert.equal(await card(page, docs[count - 1].name).count(), 0, 'the top of the list is no longer drawn');
    await card(page, docs[0].name).click();
    await page.waitForURL(`${harness.origin}/project/home?projectId=${docs[0]._id}`);
    await page.context().close();
  });

  it('gives the cards of a 1600-pixel window room for their names', async () => {
    const page = await harness.newPage({ context: { viewport: { width: 1600, height: 900 } } });
    await phoneLogin(harness, page, harness.testPhone);
    const now = Date.now();
    const docs = ['大理白族自治州洱源县集体林地流转', '昆明市西山区国有林场林权类不动产登记', '楚雄彝族自治州林权确权'].map((place, i) => ({
      _id: `project_${now + i}_w${i}`,
      name: `${place}项目（第${i + 1}期）`,
      createdAt: now,
      updatedAt: now + i,
      uid: 1, plUid: 1, tlUid: 1, jUid: [1], sUid: [1], dUid: [1],
    }));
    const reply = await documents('POST', '/vqz_project/_bulk_docs', { body: { docs }, auth: await token(page) });
    assert.equal(reply.status, 201, JSON.stringify(reply.body));
    await openProjectsListing(page, docs[0].name);
    for (const doc of docs) {
      const name = card(page, doc.name).locator('.name');
      const shown = await name.evaluate((el) => ({
        width: el.closest('.card').getBoundingClientRect().width,
        whole: el.scrollHeight <= el.clientHeight + 1 && el.scrollWidth <= el.clientWidth + 1,
      }));
      assert.ok(shown.width >= 320, `a card ${shown.width} pixels wide`);
      assert.ok(shown.whole, `the name "${doc.name}" is cut`);
    }
    await page.context().close();
  });

  it('keeps a 10 MB name and introduction written by another client to their bounds, and bounds what is typed', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    const auth = await token(page);
    const now = Date.now();
    const huge = 'x'.repeat(10 * 1024 * 1024);
    const id = `project_${now}_huge`;
    const beside = { id: `project_${now + 1}_small`, name: `${PROJECT_NAME}-旁边` };
    const roles = { uid: 1, plUid: 1, tlUid: 1, jUid: [1], sUid: [1], dUid: [1], province: '云南省', city: '昆明市', provinceId: '53', cityId: '5301' };
    for (const body of [
      { _id: id, name: huge, remark: huge, createdAt: now, updatedAt: now, ...roles },
      { _id: beside.id, name: beside.name, createdAt: now, updatedAt: now, ...roles },
    ]) {
      const reply = await documents('PUT', `/vqz_project/${body._id}`, { body, auth });
      assert.equal(reply.body.ok, true, JSON.stringify(reply.body));
    }
    try {
      // The card shows the name cut to its bound, beside the other projects.
      const shownName = `${'x'.repeat(50)}…`;
      const target = await openProjectsListing(page, shownName);
      await card(page, beside.name).waitFor();

      // The form starts from the bounded texts and takes no more than the bounds.
      await target.getByRole('button', { name: '项目菜单' }).click();
      await page.getByRole('menuitem', { name: '编辑' }).click();
      await page.locator('header').getByRole('heading', { name: '编辑项目' }).waitFor();
      const nameField = page.getByPlaceholder('请输入项目名称');
      assert.equal(await nameField.inputValue(), shownName);
      await nameField.fill('');
      await nameField.pressSequentially('林'.repeat(55));
      assert.equal(await nameField.inputValue(), '林'.repeat(50));
      const intro = page.locator('.ql-editor');
      await page.waitForFunction(() => document.querySelector('.ql-editor')?.textContent.length > 0);
      assert.equal((await intro.textContent()).length, 5000);
      await intro.fill('介'.repeat(6000));
      await toastAppears(page, '项目介绍不能超过5000个字符');
      assert.equal((await intro.textContent()).length, 5000);

      // The project's home and its overview show the bounded name.
      await page.goto(`${harness.origin}/project/home?projectId=${id}`);
      const overview = page.getByRole('dialog', { name: '项目概况' });
      await overview.getByText(shownName, { exact: true }).waitFor({ timeout: 120000 });
      assert.ok((await overview.textContent()).length < 6000, 'the overview holds the bounded texts only');
    } finally {
      for (const doc of [id, beside.id]) {
        const current = (await documents('GET', `/vqz_project/${doc}`, { auth })).body;
        await documents('DELETE', `/vqz_project/${doc}?rev=${current._rev}`, { auth });
      }
      await page.context().close();
    }
  });
});

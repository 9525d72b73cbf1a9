// What the page does when the business API refuses a write it believed it
// might send: a member's rights are lowered on the server after the login, so
// the page's own menu rights still allow everything.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { phoneLogin, startHarness } from './accountsHarness.mjs';

const MEMBER = '13800000005'; // 孙七, without a group in the seed
const REFUSED = '没有权限访问';
const ALL = ['read', 'modify', 'add', 'del'];

let harness;
let adminToken;
before(async () => {
  harness = await startHarness();
  const page = await harness.newPage();
  await phoneLogin(harness, page, harness.testPhone);
  adminToken = await page.evaluate(() => localStorage.getItem('token'));
  await page.context().close();
});
after(async () => harness?.stop());

async function asAdmin(method, pathname, body) {
  const res = await fetch(harness.urls.businessApi + pathname, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: adminToken },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await res.json();
  assert.equal(reply.code, 1, `${method} ${pathname}: ${JSON.stringify(reply)}`);
  return reply;
}

/** The company's staff, departments and groups as the server holds them. */
async function serverLists() {
  return {
    staff: (await asAdmin('GET', '/company/user')).data,
    departments: (await asAdmin('GET', '/company/department/user')).data,
    groups: (await asAdmin('GET', '/company/access')).data,
  };
}

/** Every write of the page to the company's records, with the status it got. */
function recordWrites(page) {
  const writes = [];
  page.on('response', (response) => {
    const request = response.request();
    const url = new URL(response.url());
    if (!url.pathname.startsWith('/company/') || !['POST', 'PUT', 'DELETE'].includes(request.method())) return;
    writes.push({ method: request.method(), path: url.pathname, status: response.status() });
  });
  return writes;
}

async function openModule(page, label, title) {
  await page.getByRole('navigation', { name: '菜单' }).getByRole('button', { name: label }).click();
  await page.locator('header').getByRole('heading', { name: title }).waitFor();
  await page.getByText('正在加载页面内容...').waitFor({ state: 'detached' });
}

/** Runs one refused action: one more write is sent and refused, and the refusal is shown. */
async function refused(page, writes, action) {
  const toast = page.locator('.toast', { hasText: REFUSED });
  // The last refusal's toast is gone first, so the one awaited is this action's.
  await toast.first().waitFor({ state: 'detached' });
  const sent = writes.length;
  await action();
  // Removing and disabling first look up the member's projects in the page's
  // own store, which the first time waits for its keys to be derived.
  await toast.first().waitFor();
  assert.equal(writes.length, sent + 1, 'one write was sent');
  assert.equal(writes.at(-1).status, 403);
}

describe('writes refused by the server', () => {
  it('after the rights were lowered: each refusal is shown and no list changes', async () => {
    const group = (await asAdmin('POST', '/company/access', { id: '', name: '临时管理组', access: { 部门管理: ALL, 花名册: ALL, 权限组: ALL } })).data.id;
    const member = (await serverLists()).staff.find((m) => m.phone === MEMBER);
    const form = { phone: member.phone, name: member.nickname, position: member.position, departmentId: member.departmentId, face: member.face, uid: member.uid };
    await asAdmin('PUT', '/company/user', { ...form, accessId: group });

    const page = await harness.newPage();
    const writes = recordWrites(page);
    await phoneLogin(harness, page, MEMBER);
    const rail = page.getByRole('navigation', { name: '菜单' });
    for (const label of ['部门管理', '权限组', '花名册']) await rail.getByRole('button', { name: label }).waitFor();

    await asAdmin('PUT', '/company/access', { id: group, name: '临时管理组', access: { 部门管理: ['read'], 花名册: ['read'], 权限组: ['read'] } });
    const before = await serverLists();

    // Departments: the drawer stays open with what was typed; the tree stays.
    await openModule(page, '部门管理', '部门管理');
    const rows = page.locator('.row');
    await rows.filter({ hasText: '总经办' }).waitFor();
    const treeBefore = await rows.allTextContents();
    await page.getByRole('button', { name: '添加部门' }).click();
    const adding = page.getByRole('dialog', { name: '添加部门' });
    await adding.getByPlaceholder('请输入').first().fill('越权部');
    await refused(page, writes, () => adding.getByRole('button', { name: '确定' }).click());
    assert.equal(await adding.getByPlaceholder('请输入').first().inputValue(), '越权部');
    await adding.getByRole('button', { name: '取消' }).click();
    await rows.filter({ hasText: '总经办' }).getByRole('button', { name: '编辑部门' }).click();
    const editing = page.getByRole('dialog', { name: '编辑部门' });
    await editing.getByPlaceholder('请输入').first().fill('改名部');
    await refused(page, writes, () => editing.getByRole('button', { name: '确定' }).click());
    await editing.getByRole('button', { name: '取消' }).click();
    await rows.filter({ hasText: '财务部' }).getByRole('button', { name: '删除部门' }).click();
    await refused(page, writes, () => page.getByRole('alertdialog', { name: '确定删除该部门吗？' }).getByRole('button', { name: '确定' }).click());
    assert.deepEqual(await rows.allTextContents(), treeBefore);

    // Permission groups.
    await openModule(page, '权限组', '权限组');
    const cards = page.locator('.card');
    await cards.filter({ hasText: '只读组' }).waitFor();
    const groupsBefore = await cards.allTextContents();
    await page.getByRole('button', { name: '添加权限组' }).click();
    const groupDrawer = page.getByRole('dialog', { name: '增加权限组' });
    await groupDrawer.getByPlaceholder('请输入').fill('越权组');
    await refused(page, writes, () => groupDrawer.getByRole('button', { name: '确定' }).click());
    await groupDrawer.getByRole('button', { name: '取消' }).click();
    await page.getByRole('button', { name: '编辑只读组' }).click();
    await groupDrawer.getByRole('group', { name: '项目管理' }).getByLabel('删除').check();
    await refused(page, writes, () => groupDrawer.getByRole('button', { name: '确定' }).click());
    await groupDrawer.getByRole('button', { name: '取消' }).click();
    await page.getByRole('button', { name: '删除只读组' }).click();
    await refused(page, writes, () => page.getByRole('alertdialog', { name: '确定删除该权限吗？' }).getByRole('button', { name: '确定' }).click());
    assert.deepEqual(await cards.allTextContents(), groupsBefore);

    // Staff roster: adding, editing, disabling and removing 王五.
    await openModule(page, '花名册', '员工花名册');
    const operation = async (entry) => {
      await page.getByRole('button', { name: '王五的操作' }).click();
      await page.getByRole('menuitem', { name: entry }).click();
    };
    const roster = page.locator('section.roster');
    // The group names come after the members.
    await roster.getByText('临时管理组').waitFor();
    const staffBefore = await roster.innerText();
    await page.getByRole('button', { name: '添加员工' }).click();
    const staffDrawer = page.getByRole('dialog', { name: '添加员工' });
    await staffDrawer.getByPlaceholder('请输入').first().fill('13612345670');
    await staffDrawer.getByPlaceholder("仅支持输入20位中文字符及特殊符号'·'").fill('越权');
    await refused(page, writes, () => staffDrawer.getByRole('button', { name: '确定' }).click());
    await staffDrawer.getByRole('button', { name: '取消' }).click();
    await operation('编辑');
    await staffDrawer.getByPlaceholder("仅支持输入20位中文字符及特殊符号'·'").fill('王五五');
    await refused(page, writes, () => staffDrawer.getByRole('button', { name: '确定' }).click());
    await staffDrawer.getByRole('button', { name: '取消' }).click();
    await operation('禁用/启用');
    await refused(page, writes, () => page.getByRole('alertdialog', { name: '确认启用/禁用该员工吗？' }).getByRole('button', { name: '确定' }).click());
    await page.getByRole('alertdialog').getByRole('button', { name: '取消' }).click();
    await operation('移除');
    await refused(page, writes, () => page.getByRole('alertdialog', { name: '确认移除该员工吗？' }).getByRole('button', { name: '确定' }).click());
    await page.getByRole('alertdialog').getByRole('button', { name: '取消' }).click();
    assert.equal(await roster.innerText(), staffBefore);

    assert.equal(writes.length, 10);
    assert.deepEqual(await serverLists(), before);
    await page.context().close();
  });
});

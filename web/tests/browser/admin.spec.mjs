// Company administration modules in Chromium against the stand-in business API.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { phoneLogin, startHarness } from './accountsHarness.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

const json = (body) => ({
  status: 200,
  contentType: 'application/json',
  headers: { 'Access-Control-Allow-Origin': '*' },
  body: JSON.stringify(body),
});

/** Answers the binding status with the given values in turn (the last one repeats); counts the requests. */
async function bindAnswers(page, answers) {
  const seen = { count: 0 };
  await page.route((url) => url.href.startsWith(harness.businessApiOrigin) && url.pathname === '/v1/bind/wechat', (route) => {
    if (route.request().method() !== 'GET') return route.fallback();
    const answer = answers[Math.min(seen.count, answers.length - 1)];
    seen.count += 1;
    return route.fulfill(json(answer));
  });
  return seen;
}

/** The host's HTTP plugin answering every fetch with `window.__manifest`; the asked URLs land in `window.__fetched`. */
async function hostHttp(page) {
  await page.addInitScript(() => {
    window.__fetched = [];
    window.__hostReplies = {
      'plugin:http|fetch': ({ clientConfig }) => (window.__fetched.push(clientConfig.url), 1),
      'plugin:http|fetch_send': () => ({ status: 200, statusText: 'OK', url: '', headers: [], rid: 1 }),
      'plugin:http|fetch_read_body': () => btoa(JSON.stringify(window.__manifest)),
    };
  });
}

const toasts = (page) => page.locator('.toast');

describe('subject information', () => {
  it('shows the QR code while unbound, the upgrade card once bound, then stops polling', async () => {
    const page = await harness.newPage();
    const seen = await bindAnswers(page, [false, false, true, false]);
    await phoneLogin(harness, page, harness.testPhone);
    await page.getByRole('heading', { name: '青山林业开发有限公司' }).waitFor();
    const qr = page.getByRole('img', { name: '微信绑定二维码' });
    await qr.waitFor();
    assert.match(await qr.getAttribute('src'), /^data:image\/png;base64,/);
    assert.equal(await page.getByText('请使用微信扫码绑定').count(), 1);
    await page.getByRole('button', { name: '软件升级' }).waitFor();
    await qr.waitFor({ state: 'detached' });
    assert.equal(seen.count, 3);
    await page.waitForTimeout(4500);
    assert.equal(seen.count, 3, 'no status request after the bound answer');
    await page.context().close();
  });

  it('reports a newer published version, then that the version is current', async () => {
    const page = await harness.newPage();
    await bindAnswers(page, [true]);
    await hostHttp(page);
    await phoneLogin(harness, page, harness.testPhone);
    const upgrade = page.getByRole('button', { name: '软件升级' });
    await upgrade.waitFor();
    assert.equal(await page.getByRole('img', { name: '微信绑定二维码' }).count(), 0);

    await page.evaluate(() => (window.__manifest = { windows: { version: '9.9.9' }, linux: { version: '1.0.10', forceUpdate: false } }));
    await upgrade.click();
    await toasts(page).filter({ hasText: '发现新版本 1.0.10' }).waitFor();

    await page.evaluate(() => (window.__manifest = { linux: { version: '1.0.1', forceUpdate: false } }));
    await upgrade.click();
    await toasts(page).filter({ hasText: '当前已是最新版本' }).waitFor();

    // A manifest without this platform is a failed check, not an up-to-date one.
    await page.evaluate(() => (window.__manifest = { windows: { version: '1.0.1' } }));
    await upgrade.click();
    await toasts(page).filter({ hasText: '检查更新失败，请稍后重试' }).waitFor();

    const fetched = await page.evaluate(() => window.__fetched);
    assert.equal(fetched.length, 3);
    for (const url of fetched) assert.match(url, /\/vqz\/razozu\/quarvo_vqz_version\.json\?t=\d{13}$/);
    await page.context().close();
  });
});

/** Writes of the page to one business-API path: method and body as sent. */
function recordWrites(page, pathname) {
  const writes = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname !== pathname || !['POST', 'PUT', 'DELETE'].includes(request.method())) return;
    writes.push({ method: request.method(), query: url.search, body: request.postDataJSON() });
  });
  return writes;
}

async function openModule(page, label, title) {
  await phoneLogin(harness, page, harness.testPhone);
  await page.getByRole('navigation', { name: '菜单' }).getByRole('button', { name: label }).click();
  await page.locator('header').getByRole('heading', { name: title }).waitFor();
  await page.getByText('正在加载页面内容...').waitFor({ state: 'detached' });
}

async function until(what, probe, timeoutMs = HANG_MS) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await probe()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe('departments', () => {
  it('adds, edits and deletes a department with the bodies of the form', async () => {
    const page = await harness.newPage();
    const writes = recordWrites(page, '/company/department');
    await openModule(page, '部门管理', '部门管理');
    await page.locator('.row', { hasText: '总经办' }).waitFor();

    await page.getByRole('button', { name: '添加部门' }).click();
    const drawer = page.getByRole('dialog', { name: '添加部门' });
    await drawer.getByRole('button', { name: '确定' }).click();
    await toasts(page).filter({ hasText: '请输入部门名称' }).waitFor();
    await drawer.getByPlaceholder('请输入').first().fill('测试部');
    await drawer.getByRole('button', { name: '确定' }).click();
    await toasts(page).filter({ hasText: '添加成功' }).waitFor();
    const row = page.locator('.row', { hasText: '测试部' });
    await row.waitFor();
    const id = Number(await row.getAttribute('data-department-id'));
    assert.deepEqual(writes[0], { method: 'POST', query: '', body: { name: '测试部', did: null, parent: 0, userIds: [], note: '', id: '', app: 'vqz' } });

    await row.getByRole('button', { name: '编辑部门' }).click();
    const editor = page.getByRole('dialog', { name: '编辑部门' });
    await editor.getByPlaceholder('请输入').first().fill('测试二部');
    await editor.locator('textarea').fill('数据整理');
    await editor.getByRole('button', { name: '确定' }).click();
    await toasts(page).filter({ hasText: '修改成功' }).waitFor();
    await page.locator('.row', { hasText: '测试二部' }).waitFor();
    assert.deepEqual(writes[1], { method: 'PUT', query: '', body: { name: '测试二部', did: '', parent: 0, userIds: [], note: '数据整理', id } });

    await page.locator('.row', { hasText: '测试二部' }).getByRole('button', { name: '删除部门' }).click();
    await page.getByRole('alertdialog', { name: '确定删除该部门吗？' }).getByRole('button', { name: '确定' }).click();
    await toasts(page).filter({ hasText: '删除成功' }).waitFor();
    await page.locator('.row', { hasText: '测试二部' }).waitFor({ state: 'detached' });
    assert.deepEqual(writes[2], { method: 'DELETE', query: `?id=${id}`, body: null });
    assert.equal(writes.length, 3);
    await page.context().close();
  });
});

describe('permission groups', () => {
  it('sends the ticked rights in order and keeps them when the name is refused', async () => {
    const page = await harness.newPage();
    const writes = recordWrites(page, '/company/access');
    await openModule(page, '权限组', '权限组');
    await page.getByText('项目组').waitFor();

    await page.getByRole('button', { name: '添加权限组' }).click();
    const drawer = page.getByRole('dialog', { name: '增加权限组' });
    const projects = drawer.getByRole('group', { name: '项目管理' });
    await projects.getByLabel('删除').check();
    await projects.getByLabel('查看').check();
    await drawer.getByRole('group', { name: '花名册' }).getByLabel('编辑').check();
    await drawer.getByRole('button', { name: '确定' }).click();
    await toasts(page).filter({ hasText: '请输入权限组名称' }).waitFor();
    assert.equal(await projects.getByLabel('删除').isChecked(), true, 'the ticks survive a refused name');
    assert.equal(writes.length, 0);

    await drawer.getByPlaceholder('请输入').fill('测试组');
    await drawer.getByRole('button', { name: '确定' }).click();
    await toasts(page).filter({ hasText: '添加成功' }).waitFor();
    await page.getByText('测试组').waitFor();
    assert.deepEqual(writes, [{
      method: 'POST',
      query: '',
      body: { id: '', name: '测试组', access: { 花名册: ['modify'], 部门管理: [], 电子签章: [], 合同模板: [], 项目管理: ['read', 'del'] }, app: 'vqz' },
    }]);
    await page.context().close();
  });
});

// The refusal toasts, each with whether the characters of its closing words stand left to right on screen.
function readRefusals() {
  const tail = '，无法删除';
  return [...document.querySelectorAll('.toast')]
    .filter((toast) => toast.textContent.includes('该员工存在项目'))
    .map((toast) => {
      const text = toast.textContent;
      const node = toast.firstChild;
      const start = node.data.lastIndexOf(tail);
      const lefts = [...tail].map((_, i) => {
        const range = document.createRange();
        range.setStart(node, start + i);
        range.setEnd(node, start + i + 1);
        return range.getBoundingClientRect().left;
      });
      return { text, inOrder: lefts.every((left, i) => i === 0 || left > lefts[i - 1]) };
    });
}

describe('staff roster', () => {
  async function chooseOperation(page, nickname, entry) {
    await page.getByRole('button', { name: `${nickname}的操作` }).click();
    await page.getByRole('menuitem', { name: entry }).click();
  }

  it('refuses to disable your own account and opens your own record read-only, sending nothing', async () => {
    const page = await harness.newPage();
    const writes = recordWrites(page, '/company/user');
    await openModule(page, '花名册', '员工花名册');
    await chooseOperation(page, '林青山', '禁用/启用');
    await page.getByRole('alertdialog', { name: '确认启用/禁用该员工吗？' }).getByRole('button', { name: '确定' }).click();
    await toasts(page).filter({ hasText: '不能禁用自己的账号' }).waitFor();
    await page.getByRole('alertdialog').waitFor({ state: 'detached' });

    await chooseOperation(page, '林青山', '编辑');
    const drawer = page.getByRole('dialog', { name: '添加员工' });
    assert.equal(await drawer.getByPlaceholder('请输入').first().inputValue(), '13800000000');
    assert.equal(await drawer.getByPlaceholder('请输入').first().isDisabled(), true);
    await drawer.getByRole('button', { name: '确定' }).click();
    await drawer.waitFor({ state: 'detached' });
    assert.deepEqual(writes, []);
    await page.context().close();
  });

  it('offers the departments in the drawer when they arrive after it was opened', async () => {
    const page = await harness.newPage();
    let releaseDepartments;
    const held = new Promise((resolve) => (releaseDepartments = resolve));
    await page.route((url) => url.href.startsWith(harness.businessApiOrigin) && url.pathname === '/company/department/user', async (route) => {
      await held;
      await route.fallback();
    });
    await openModule(page, '花名册', '员工花名册');
    await page.getByRole('button', { name: '添加员工' }).click();
    const drawer = page.getByRole('dialog', { name: '添加员工' });
    await drawer.waitFor();
    releaseDepartments();
    await drawer.getByRole('button', { name: '所属部门' }).click();
    await drawer.getByRole('treeitem').filter({ hasText: '总经办' }).first().waitFor();
    await page.context().close();
  });

  it('keeps the drawer and what was typed when the service refuses a new member', async () => {
    const page = await harness.newPage();
    const writes = recordWrites(page, '/company/user');
    await openModule(page, '花名册', '员工花名册');
    await page.getByRole('button', { name: '添加员工' }).click();
    const drawer = page.getByRole('dialog', { name: '添加员工' });
    await drawer.getByPlaceholder('请输入').first().fill('13800000001');
    await drawer.getByPlaceholder("仅支持输入20位中文字符及特殊符号'·'").fill('钱九');
    await drawer.getByRole('button', { name: '确定' }).click();
    await toasts(page).filter({ hasText: '该手机号已被使用' }).waitFor();
    assert.equal(await drawer.getByPlaceholder("仅支持输入20位中文字符及特殊符号'·'").inputValue(), '钱九');
    assert.deepEqual(writes, [{
      method: 'POST',
      query: '',
      body: { phone: '13800000001', name: '钱九', position: '', departmentId: '', accessId: '', face: '', uid: '', app: 'vqz' },
    }]);
    await page.context().close();
  });

  it('refuses to remove a member who has a role in projects, naming them', async () => {
    const page = await harness.newPage();
    // The removal must never reach the service, whatever the guard decides.
    const deletes = [];
    await page.route((url) => url.href.startsWith(harness.businessApiOrigin) && url.pathname === '/company/user', (route) => {
      if (route.request().method() !== 'DELETE') return route.fallback();
      deletes.push(route.request().url());
      return route.fulfill({ status: 500, headers: { 'Access-Control-Allow-Origin': '*' }, body: '{}' });
    });
    await openModule(page, '花名册', '员工花名册');
    const token = await page.evaluate(() => localStorage.getItem('token'));
    // 张三 (uid 2) leads one project and reviews another, whose name carries a
    // right-to-left override that must not turn the rest of the message around.
    const nameB = '林场\u202eB';
    for (const [id, name, roles] of [['p-a', '林场A', { plUid: 2 }], ['p-b', nameB, { sUid: [2] }]]) {
      const reply = await fetch(`${harness.urls.documentDb}/vqz_project/${id}`, {
        method: 'PUT',
        headers: { 'Content-Type': 'application/json', Authorization: token },
        body: JSON.stringify({ _id: id, name, cid: 1, uid: 1, uids: [1], ...roles }),
      });
      assert.equal(reply.status, 201);
    }
    // Each name stands isolated (U+2068 … U+2069) within the message.
    const named = (...names) => `该员工存在项目"${names.map((name) => `\u2068${name}\u2069`).join('、')}"，无法删除`;
    const refusal = named('林场A', nameB);
    // Until both projects have reached the page's own store by its live sync,
    // an attempt ends in the (failed) request, the confirmation staying, or in
    // a refusal naming only the project already there, which closes it.
    const refusals = [refusal, named('林场A'), named(nameB)];
    const confirm = page.getByRole('alertdialog', { name: '确认移除该员工吗？' });
    const deadline = Date.now() + HANG_MS;
    for (;;) {
      assert.ok(Date.now() < deadline, 'the guard never learnt of both projects');
      if ((await confirm.count()) === 0) await chooseOperation(page, '张三', '移除');
      const sent = deletes.length;
      await confirm.getByRole('button', { name: '确定' }).click();
      // The first attempt also waits for the page's encrypted stores to derive their keys.
      await until('the removal attempt to end', async () => deletes.length > sent || (await confirm.count()) === 0);
      if (deletes.length > sent) {
        await toasts(page).filter({ hasText: '删除失败' }).last().waitFor();
      } else {
        // A refusal closed the confirmation; its toast, shown for a while, names what the store holds.
        const said = await page.evaluate(readRefusals);
        for (const { text, inOrder } of said) {
          assert.ok(inOrder, `the words after the names are drawn in reading order: ${text}`);
          assert.ok(refusals.includes(text), `unexpected refusal: ${text}`);
        }
        if (said.some(({ text }) => text === refusal)) break;
      }
      await page.locator('.loading-overlay').waitFor({ state: 'detached' });
    }
    await confirm.waitFor({ state: 'detached' });
    const sentBefore = deletes.length;
    await page.waitForTimeout(300);
    assert.equal(deletes.length, sentBefore, 'no removal is sent once refused');
    await page.context().close();
  });
});

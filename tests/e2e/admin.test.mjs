// Company administration in the real program against the local stand-ins: log
// in, open the four administration modules, add a department and a staff
// member, and leave through the subject-information header.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactDir, launchApp, LOGIN_FORM_READY } from './driver.mjs';
import { requestJson, sentSms, startDeploymentStandins, TEST_PHONE } from './standins.mjs';

let standins;
let app;

before(async () => {
  standins = await startDeploymentStandins();
  app = await launchApp({ env: standins.env });
  mkdirSync(artifactDir, { recursive: true });
});

after(async () => {
  if (app) await app.close();
  await standins?.stop();
});

const hasToast = (text) => `[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(${JSON.stringify(text)}))`;
const moduleReady = `!document.querySelector('.content .status') && !document.querySelector('.loading-overlay')`;

async function openModule(label, readyExpression) {
  await app.click('nav.rail .tile', { text: label });
  await app.waitForValue(`the ${label} module`, `${moduleReady} && (${readyExpression})`);
}

// Types into the drawer's field under the caption.
async function fill(caption, text) {
  const marker = `field-${Math.random().toString(36).slice(2)}`;
  await app.waitForValue(`the field ${caption}`, `(() => {
    const field = [...document.querySelectorAll('[role=dialog] .admin-field')].find((f) => f.querySelector('.caption')?.textContent.startsWith(${JSON.stringify(caption)}));
    const input = field?.querySelector('input, textarea');
    if (!input) return false;
    input.setAttribute('data-e2e', ${JSON.stringify(marker)});
    return true;
  })()`);
  await app.type(`[data-e2e="${marker}"]`, text);
}

test('log in, open each administration module, add a department and a member, log out', async () => {
  await app.waitForValue('the login page', LOGIN_FORM_READY);
  // On a machine whose only network is loopback (the services beside it) the web
  // view counts itself offline, as it may also guess elsewhere: what was just
  // added must show all the same.
  await app.evaluate(`Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: () => false }); navigator.onLine === false`);
  await app.type('#login-phone', TEST_PHONE);
  await app.click('button.send', { text: '获取验证码' });
  await app.waitForValue('the send confirmation', hasToast('验证码已发送成功'));
  const sms = await sentSms(standins);
  await app.type('#login-code', sms.code);
  if (!(await app.evaluate(`document.querySelector('#login-agree').checked`))) await app.click('#login-agree');
  await app.click('button.primary', { text: '登录' });
  await app.waitForValue('the main shell', `location.pathname === '/main' && document.querySelectorAll('nav.rail .tile').length > 0`);

  // Subject information: the company record, the user card and the binding card.
  await app.waitForValue('the company record', `${moduleReady} && document.querySelector('.company-header .name')?.textContent === '青山林业开发有限公司'`);
  await app.waitForValue('the binding QR code', `document.querySelector('img.qr')?.complete && document.querySelector('img.qr').naturalWidth > 0`);
  await app.screenshot(join(artifactDir, 'admin-subject-info.png'));

  await openModule('部门管理', `[...document.querySelectorAll('.row')].some((r) => r.textContent.includes('总经办'))`);
  // Esc closes a drawer, as it closes dialogs and popups.
  await app.click('button[aria-label="添加部门"]');
  await app.waitForValue('the drawer', `!!document.querySelector('[role=dialog]')`);
  await app.press('Escape');
  await app.waitForValue('the drawer closed by Esc', `!document.querySelector('[role=dialog]')`);
  await app.click('button[aria-label="添加部门"]');
  await fill('部门名称', '测绘部');
  await fill('部门职责', '外业测绘');
  await app.click('[role=dialog] button', { text: '确定' });
  await app.waitForValue('the new department', `${hasToast('添加成功')} && [...document.querySelectorAll('.row')].some((r) => r.textContent.includes('测绘部'))`);
  await app.waitForValue('the drawer to close', `!document.querySelector('[role=dialog]') && !document.querySelector('.loading-overlay')`);
  await app.screenshot(join(artifactDir, 'admin-departments.png'));

  await openModule('权限组', `[...document.querySelectorAll('.card')].some((c) => c.textContent.includes('项目组'))`);
  await app.screenshot(join(artifactDir, 'admin-groups.png'));

  await openModule('花名册', `document.querySelectorAll('.card[data-uid]').length > 0`);
  await app.click('button[aria-label="添加员工"]');
  await fill('手机号', '13900000088');
  await fill('姓名', '周八');
  await fill('职务', '测绘员');
  // Esc closes the popup on top and leaves the drawer beneath with what was typed.
  await app.click('[role=dialog] button[aria-label="所属部门"]');
  await app.waitForValue('the department picker', `!!document.querySelector('[role=tree]')`);
  await app.press('Escape');
  await app.waitForValue('the picker closed by Esc', `!document.querySelector('[role=tree]') && !!document.querySelector('[role=dialog]')`);
  await app.click('[role=dialog] button[aria-label="头像"]');
  await app.waitForValue('the avatar dialog', `[...document.querySelectorAll('[role=dialog]')].length === 2`);
  await app.press('Escape');
  await app.waitForValue('the avatar dialog closed by Esc', `[...document.querySelectorAll('[role=dialog]')].length === 1`);
  await app.click('[role=dialog] button[aria-label="所属部门"]');
  await app.click('[role=treeitem] .label', { text: '测绘部' });
  await app.click('[role=dialog] button', { text: '确定' });
  await app.waitForValue('the new member', `${hasToast('添加成功')} && [...document.querySelectorAll('.card[data-uid]')].some((c) => c.textContent.includes('周八'))`);
  await app.waitForValue('the drawer to close', `!document.querySelector('[role=dialog]') && !document.querySelector('.loading-overlay')`);
  const card = await app.evaluate(`[...document.querySelectorAll('.card[data-uid]')][0].textContent`);
  assert.match(card, /周八/, 'the newest member comes first');
  assert.match(card, /测绘部/);
  await app.screenshot(join(artifactDir, 'admin-roster.png'));

  // The services kept both records.
  const token = await app.evaluate(`localStorage.getItem('token')`);
  const staff = await requestJson(`${standins.urls.businessApi}/company/user`, { token });
  const added = staff.data.find((m) => m.phone === '13900000088');
  assert.equal(added?.nickname, '周八');
  assert.equal(added?.department, '测绘部');

  // Once bound, the action card turns into the upgrade card; its check asks the
  // host for the version and reads the published manifest through the host.
  await requestJson(`${standins.urls.businessApi}/__test/wechat-bind`, { method: 'POST', body: { phone: TEST_PHONE, bound: true } });
  await openModule('主体信息', `!!document.querySelector('.user-card .logout')`);
  await app.waitForValue('the upgrade card', `!!document.querySelector('button.upgrade')`);
  await app.click('button.upgrade');
  await app.waitForValue('the update answer', hasToast('当前已是最新版本'));
  await app.screenshot(join(artifactDir, 'admin-subject-info-bound.png'));
  await app.evaluate(`window.__beforeLogout = true; true`);
  await app.click('.user-card .logout', { text: '退出账号' });
  await app.waitForValue('the login page after logout', `!window.__beforeLogout && ${LOGIN_FORM_READY}`);
  assert.deepEqual(await app.evaluate(`[localStorage.getItem('token'), localStorage.getItem('register_store_data')]`), [null, null]);
});

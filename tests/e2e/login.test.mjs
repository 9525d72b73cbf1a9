// Phone login through the real program's page against the local stand-ins: the
// SMS request is encrypted by the native library and decrypted by the business
// API; the login ends in the main shell with its menu rail.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactDir, freshHome, launchApp, LOGIN_FORM_READY, startDisplay } from './driver.mjs';
import { requestJson, sentSms, startDeploymentStandins, TEST_PHONE } from './standins.mjs';

const ALL_MENU_LABELS = ['主体信息', '项目管理', '部门管理', '权限组', '花名册', '电子签章', '合同模板'];
let standins;
let display;
let app;
// Kept across a restart of the program.
const home = freshHome('login');

before(async () => {
  standins = await startDeploymentStandins();
  display = await startDisplay();
  app = await launchApp({ home, display: display.display, env: standins.env });
});

after(async () => {
  if (app) await app.close();
  await display?.stop();
  await standins?.stop();
  rmSync(home, { recursive: true, force: true });
});

const toastTexts = () => app.evaluate(`[...document.querySelectorAll('.toast')].map((t) => t.textContent.trim())`);

test('the test phone logs in with the code it was sent and reaches the main shell', async () => {
  await app.waitForValue('the login page', LOGIN_FORM_READY);
  await app.type('#login-phone', TEST_PHONE);
  await app.click('button.send', { text: '获取验证码' });

  await app.waitForValue('the send confirmation', `[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('验证码已发送成功'))`);
  const sms = await sentSms(standins);
  assert.equal(sms.scene, 'login');
  assert.match(sms.code, /^\d{6}$/);
  assert.match(await app.evaluate(`document.querySelector('button.send').textContent.trim()`), /^\d+秒后可重发$/);

  await app.type('#login-code', sms.code);
  if (!(await app.evaluate(`document.querySelector('#login-agree').checked`))) await app.click('#login-agree');
  await app.click('button.primary', { text: '登录' });

  await app.waitForValue('the main shell', `location.pathname === '/main' && document.querySelectorAll('nav.rail .tile').length > 0`);
  assert.deepEqual(await app.evaluate(`[...document.querySelectorAll('nav.rail .tile')].map((t) => t.textContent.trim())`), ALL_MENU_LABELS);
  assert.equal(await app.evaluate(`document.querySelector('nav.rail .tile.current').textContent.trim()`), '主体信息');
  assert.ok(!(await toastTexts()).includes('登录失败'));

  // The token the page kept is one the services accept.
  const token = await app.evaluate(`localStorage.getItem('token')`);
  assert.ok(token, 'the login token is stored');
  const databases = await requestJson(`${standins.urls.documentDb}/_all_dbs`, { token });
  assert.ok(databases.includes('vqz_project'), JSON.stringify(databases));

  // The first module has replaced the loading view before the picture is taken.
  await app.waitForValue('the first module', `!document.querySelector('.content .status')`);
  mkdirSync(artifactDir, { recursive: true });
  await app.screenshot(join(artifactDir, 'login-main.png'));
});

test('the login form offers the phone of the last login again, after a logout and after a restart', async () => {
  const offeredPhone = () => app.evaluate(`document.querySelector('#login-phone')?.value ?? null`);
  await app.waitForValue('the main shell', `location.pathname === '/main'`);
  await app.click('button.logout', { text: '退出账号' });
  await app.waitForValue('the login page', LOGIN_FORM_READY);
  assert.equal(await offeredPhone(), TEST_PHONE);
  assert.equal(await app.evaluate(`localStorage.getItem('token')`), null, 'the logout removed the token');

  assert.equal(await app.close(), 0);
  app = null;
  app = await launchApp({ home, display: display.display, env: standins.env });
  await app.waitForValue('the login page', LOGIN_FORM_READY);
  assert.equal(await offeredPhone(), TEST_PHONE);
});

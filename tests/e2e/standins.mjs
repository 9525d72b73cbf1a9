// The local stand-in services on the ports the program was built for (its
// back-end origins are compiled in), and a login against them. Tests that use
// these take the ctest lock tenurist_standin_ports.
import { readFileSync } from 'node:fs';

import { encryptForSms } from '../../standins/business-api/sms-crypto.mjs';
import { startStandins } from '../../standins/start.mjs';
import { after, before } from 'node:test';
import { launchApp, LOGIN_FORM_READY, waitFor } from './driver.mjs';

export const TEST_PHONE = '13800000000';
export const deploymentSettings = JSON.parse(readFileSync(process.env.TENURIST_DEPLOYMENT_FILE, 'utf8'));
const REGISTER_STORE_KEY = 'register_store_data';

// The tile token the front end was built with (the build hands it to the tests;
// the served map style leaves it out).
export function builtTileToken() {
  return process.env.TENURIST_TILE_TOKEN ?? '';
}

export function startDeploymentStandins() {
  return startStandins({ settingsFile: process.env.TENURIST_DEPLOYMENT_FILE, tileToken: builtTileToken() });
}

export async function requestJson(url, { method = 'GET', body, token } = {}) {
  const response = await fetch(url, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token && { Authorization: token }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${url}: HTTP ${response.status} ${text}`);
  return JSON.parse(text);
}

// The last code the business API sent to `phone`, as its test endpoint tells.
export function sentSms(standins, phone = TEST_PHONE) {
  return requestJson(`${standins.urls.businessApi}/__test/sms?phone=${phone}`);
}

// The phone login the page makes, done from here: an SMS request encrypted
// with the run's public key, then the login with the code that was sent.
export async function loginThroughApi(standins, phone = TEST_PHONE) {
  const api = standins.urls.businessApi;
  const publicKey = readFileSync(standins.env.QUARVO_PUBLIC_KEY_FILE, 'utf8');
  const data = encryptForSms(publicKey, JSON.stringify({ phone, app: 'vqz', scene: 'login' }));
  await requestJson(`${api}/sms`, { method: 'POST', body: { data } });
  const { no, code } = await sentSms(standins, phone);
  const reply = await requestJson(`${api}/login`, { method: 'POST', body: { phone, code, no, device: {}, uuid: '' } });
  if (String(reply.code) !== '1' || !reply.token) throw new Error(`login refused: ${JSON.stringify(reply)}`);
  return { ...reply, phone };
}

// The menu rights masks the page computes from a login reply on a device whose
// project store is still empty: an administrator has every right, anyone else
// the rights of the group, and every user the subject information.
export function menuRightsOf(login) {
  const bits = { read: 1, modify: 2, add: 4, del: 8 };
  const admin = login.accessId === -100 || login.position === '企业管理员';
  const modules = ['项目管理', '部门管理', '权限组', '花名册', '电子签章', '合同模板'];
  const rights = { 1: 15 };
  modules.forEach((key, i) => {
    const list = login.access?.power?.[key] ?? [];
    rights[i + 2] = admin ? 15 : list.reduce((mask, right) => mask | (bits[right] ?? 0), 0);
  });
  return rights;
}

// Keeps the login where the page keeps it (token, user record and menu rights
// in local storage); the next page load starts logged in.
export async function storeLogin(app, login) {
  await app.evaluate(`(() => {
    localStorage.setItem('token', ${JSON.stringify(login.token)});
    localStorage.setItem(${JSON.stringify(REGISTER_STORE_KEY)}, ${JSON.stringify(
      JSON.stringify({ phone: '', step: 0, userInfo: login, userPermissions: menuRightsOf(login) }),
    )});
    return true;
  })()`);
}

// The phone login as the user makes it on the page, ending in the main shell.
export async function loginThroughPage(app, standins, phone = TEST_PHONE) {
  await app.waitForValue('the login page', LOGIN_FORM_READY);
  await app.type('#login-phone', phone);
  await app.click('button.send', { text: '获取验证码' });
  const sms = await waitFor('the SMS code', () => sentSms(standins, phone).catch(() => null));
  await app.type('#login-code', sms.code);
  if (!(await app.evaluate(`document.querySelector('#login-agree').checked`))) await app.click('#login-agree');
  await app.click('button.primary', { text: '登录' });
  await app.waitForValue('the main shell', `location.pathname === '/main' && document.querySelectorAll('nav.rail .tile').length > 0`);
}

// Opens a menu module by its rail tile. Right after login the first module's
// loading overlay can come up between finding the tile and pressing it, and
// then takes the click, as it would a user's: click until the tile is current.
export async function openMenu(app, label) {
  const current = `document.querySelector('nav.rail .tile.current')?.textContent.trim() === ${JSON.stringify(label)}`;
  await waitFor(`the menu entry ${label}`, async () => {
    await app.click('nav.rail .tile', { text: label });
    return app.waitForValue(`${label} chosen`, current, 3000).catch(() => false);
  });
}

// The stand-ins and the program against them, for the whole test file.
export function programWithStandins() {
  const run = { standins: null, app: null };
  before(async () => {
    run.standins = await startDeploymentStandins();
    run.app = await launchApp({ env: run.standins.env });
  });
  after(async () => {
    await run.app?.close();
    await run.standins?.stop();
  });
  return run;
}

// Starts the program against the stand-ins, logged in as `login` from its next
// page load; `apps` collects it for closePrograms.
export async function launchLoggedIn(standins, login, apps) {
  const app = await launchApp({ env: standins.env });
  apps.push(app);
  await storeLogin(app, login);
  return app;
}

// Closes the programs of a test file. A web-engine helper that outlives its
// program would keep the output pipes, and the run, open: they are closed too.
export async function closePrograms(apps) {
  for (const app of apps) {
    await app.close();
    app.child.stdout?.destroy();
    app.child.stderr?.destroy();
  }
}

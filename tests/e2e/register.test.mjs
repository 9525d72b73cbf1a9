// Company registration through the real program's wizard against the local
// stand-ins: the SMS request encrypted by the native library, licence and
// identity-card pictures chosen from files on disk, compressed by the page and
// recognised by the business API; then the new company's administrator logs in.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Canvas } from '../../standins/lib/png.mjs';
import { artifactDir, LOGIN_FORM_READY, waitFor } from './driver.mjs';
import { programWithStandins, sentSms } from './standins.mjs';

const PHONE = '13966660001';
const run = programWithStandins();
let pictureDir;

// A card-like picture: a coloured card with lines of "text" on a light ground.
function cardPicture(width, height, colour) {
  const canvas = new Canvas(width, height, [243, 246, 249, 255]);
  canvas.fillRect(width / 10, height / 8, (width * 8) / 10, (height * 6) / 8, colour);
  for (let line = 0; line < 5; line++) {
    canvas.fillRect(width / 5, height / 4 + (line * height) / 10, width / 2, Math.max(4, height / 40), [40, 40, 40, 255]);
  }
  return canvas.toPng();
}

before(() => {
  pictureDir = mkdtempSync(join(tmpdir(), 'tenurist-register-'));
  for (const [name, width, height, colour] of [
    ['licence.png', 1400, 1000, [255, 250, 235, 255]],
    ['front.png', 856, 540, [225, 240, 250, 255]],
    ['back.png', 856, 540, [250, 235, 235, 255]],
    ['logo.png', 200, 200, [1, 164, 99, 255]],
  ]) {
    writeFileSync(join(pictureDir, name), cardPicture(width, height, colour));
  }
});
after(() => rmSync(pictureDir, { recursive: true, force: true }));

const toastTexts = (app) => app.evaluate(`[...document.querySelectorAll('.toast')].map((t) => t.textContent.trim())`);

// Chooses a file in the file input the selector names, as the file dialog would.
async function chooseFile(app, selector, name) {
  const { result } = await app.session.send('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
  assert.ok(result.objectId, `no ${selector}`);
  await app.session.send('DOM.setFileInputFiles', { objectId: result.objectId, files: [join(pictureDir, name)] });
}

async function chooseUpload(app, field, name) {
  await chooseFile(app, `[data-field="${field}"] input[type=file]`, name);
  await app.waitForValue(`the ${field} picture`, `!!document.querySelector('[data-field="${field}"] .upload.has-preview[aria-busy="false"]')`);
}

test('a company registered through the wizard can log in as its administrator', async () => {
  const { app, standins } = run;
  await app.waitForValue('the login page', LOGIN_FORM_READY);
  await app.click('button.outline', { text: '企业注册' });
  await app.waitForValue('the licence step', `location.pathname === '/IdentityAuth' && document.querySelector('h1')?.textContent === '开发商注册'`);

  await app.type('#register-phone', PHONE);
  await app.click('button.send', { text: '获取验证码' });
  await app.waitForValue('the send confirmation', `[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('验证码已发送成功'))`);
  const sms = await sentSms(standins, PHONE);
  assert.equal(sms.scene, 'register');
  await app.type('#register-code', sms.code);

  await chooseUpload(app, 'licence', 'licence.png');
  mkdirSync(artifactDir, { recursive: true });
  await app.screenshot(join(artifactDir, 'register-licence.png'));
  await app.click('button.next', { text: '下一步' });
  await app.waitForValue('the identity-card step', `document.querySelector('h1')?.textContent === '法人身份证认证'`);
  await chooseUpload(app, 'front', 'front.png');
  await chooseUpload(app, 'back', 'back.png');
  await app.click('button.next', { text: '下一步' });
  await app.waitForValue('the check form', `document.querySelector('h1')?.textContent === '核对信息'`);
  assert.match(await app.evaluate(`document.querySelector('.card').textContent`), /绿野林业科技有限公司/);

  await chooseFile(app, '.logo-box input[type=file]', 'logo.png');
  await app.waitForValue('the logo', `!!document.querySelector('.logo-box[aria-busy="false"] img.logo-preview')`);
  await app.type('label.field input', '650000');
  await app.screenshot(join(artifactDir, 'register-check-form.png'));
  await app.click('button.save', { text: '保存' });

  await app.waitForValue('the result page', `location.pathname === '/approve' && document.querySelector('h1')?.textContent === '注册成功！'`);
  assert.deepEqual((await toastTexts(app)).filter((t) => t.includes('失败')), []);
  await app.screenshot(join(artifactDir, 'register-success.png'));
  await app.click('button', { text: '去登录' });

  // The phone's last code is the registration's until the login page sends its own.
  await app.waitForValue('the login page', LOGIN_FORM_READY);
  await app.type('#login-phone', PHONE);
  await app.click('button.send', { text: '获取验证码' });
  const login = await waitFor('the login code', () => sentSms(standins, PHONE).then((s) => s.scene === 'login' && s));
  await app.type('#login-code', login.code);
  await app.click('button.primary', { text: '登录' });
  await app.waitForValue('the main shell', `location.pathname === '/main' && document.querySelectorAll('nav.rail .tile').length > 0`);
  const user = await app.evaluate(`JSON.parse(localStorage.getItem('register_store_data')).userInfo`);
  assert.deepEqual([user.phone, user.companyName, user.accessId], [PHONE, '绿野林业科技有限公司', -100]);
  assert.equal(await app.evaluate(`document.querySelectorAll('nav.rail .tile').length`), 7);
  await app.waitForValue('the first module', `!document.querySelector('.content .status')`);
  await app.screenshot(join(artifactDir, 'register-admin-main.png'));
});

// Login page in Chromium against the stand-in business API.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { markDocument, phoneLogin, sameDocument, startHarness } from './accountsHarness.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

describe('phone login', () => {
  it('shows its form before the page code runs, and takes input once that code is in place', async () => {
    const bare = await harness.newPage({ context: { javaScriptEnabled: false } });
    await bare.goto(`${harness.origin}/`);
    for (const field of ['请输入手机号', '请填写验证码']) assert.equal(await bare.getByPlaceholder(field).isVisible(), true, field);
    assert.equal(await bare.getByRole('button', { name: '登录', exact: true }).isVisible(), true);
    assert.equal(await bare.locator('.login').getAttribute('inert'), '', 'no click is taken before the code runs');
    assert.equal(await bare.getByRole('status').textContent(), '加载中…', 'and the form says why');
    await bare.context().close();

    const page = await harness.newPage();
    await page.goto(`${harness.origin}/`);
    await page.waitForFunction(() => document.querySelector('.login')?.inert === false);
    assert.equal(await page.locator('#login-phone').count(), 1, 'one form, taken over where it stood');
    assert.equal(await page.getByText('加载中…').count(), 0);
    await page.getByPlaceholder('请输入手机号').fill('12345');
    await page.getByRole('button', { name: '获取验证码' }).click();
    await page.getByText('请输入正确的手机号').waitFor();
    await page.context().close();
  });

  it('shows the message for a malformed phone and sends nothing', async () => {
    const page = await harness.newPage();
    await page.goto(`${harness.origin}/`);
    await page.getByPlaceholder('请输入手机号').fill('12345');
    await page.getByRole('button', { name: '获取验证码' }).click();
    await page.getByText('请输入正确的手机号').waitFor();
    assert.equal(await page.getByRole('button', { name: '获取验证码' }).isEnabled(), true);
    assert.deepEqual(await page.evaluate(() => window.__hostCalls.map((c) => c.cmd).filter((c) => c === 'pub_encrypt')), []);
    await page.context().close();
  });

  it('counts down from 60 and offers 获取验证码 again after 61 s', async () => {
    const page = await harness.newPage({ clock: true });
    await page.goto(`${harness.origin}/`);
    await page.getByPlaceholder('请输入手机号').fill(harness.testPhone);
    // The installed clock still runs on its own; stopped here (a little ahead, so
    // the time it names is never past on a slow machine), only the test moves it.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 600_000);
    await page.getByRole('button', { name: '获取验证码' }).click();
    const send = page.locator('button.send');
    await page.getByText('60秒后可重发').waitFor();
    assert.equal(await send.isDisabled(), true);
    await page.clock.runFor(60_000);
    assert.equal((await send.textContent()).trim(), '0秒后可重发');
    await page.clock.runFor(1000);
    await page.getByRole('button', { name: '获取验证码' }).waitFor();
    assert.equal(await send.isEnabled(), true);
    await page.context().close();
  });

  it('stores the token and the seven masks and opens /main without a reload', async () => {
    const page = await harness.newPage();
    await page.goto(`${harness.origin}/`);
    await markDocument(page);
    const sms = await phoneLogin(harness, page, harness.testPhone, { open: false });
    assert.equal(await sameDocument(page), true);

    // The SMS request leaves encrypted by the host and the stand-in reads the record back.
    const [encrypt] = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === 'pub_encrypt').map((c) => c.args));
    assert.deepEqual(JSON.parse(encrypt.szData), { phone: harness.testPhone, app: 'vqz', scene: 'login' });
    assert.equal(encrypt.szPubkeyFile, '');
    assert.deepEqual(Object.keys(sms.body).sort(), ['app', 'data']);
    assert.equal(sms.body.app, 'vqz');
    assert.ok(!sms.body.data.includes(harness.testPhone), 'the phone does not travel in clear');
    assert.deepEqual({ phone: sms.sent.phone, scene: sms.sent.scene }, { phone: harness.testPhone, scene: 'login' });

    const stored = await page.evaluate(() => ({
      token: localStorage.getItem('token'),
      state: JSON.parse(localStorage.getItem('register_store_data') ?? '{}'),
    }));
    assert.match(stored.token ?? '', /.+/);
    assert.deepEqual(Object.keys(stored.state.userPermissions).sort(), ['1', '2', '3', '4', '5', '6', '7']);
    assert.equal(stored.state.userInfo.phone, harness.testPhone);
    assert.equal(stored.state.userInfo.token, stored.token);
    assert.deepEqual(
      await page.evaluate(() => window.__hostCalls.map((c) => c.cmd).filter((c) => c === 'pub_encrypt' || c === 'get_device_info')),
      ['pub_encrypt', 'get_device_info'],
    );
    await page.context().close();
  });
});

describe('the document stores at the login page', () => {
  const PROJECT_DB = '_pouch_vqz_project';
  const waitForProjectStore = (page) =>
    page.waitForFunction(async (name) => (await indexedDB.databases()).some((d) => d.name === name), PROJECT_DB);

  it('come with the first step of a login, not with the form', async () => {
    const page = await harness.newPage();
    const scripts = [];
    const collect = (r) => r.request().resourceType() === 'script' && scripts.push(r.text());
    page.on('response', collect);
    await page.goto(`${harness.origin}/`);
    await page.getByPlaceholder('请输入手机号').waitFor();
    await page.waitForLoadState('networkidle');
    page.off('response', collect);
    // The encrypted stores' code names their key record; none of it loads with the form.
    assert.equal((await Promise.all(scripts)).some((text) => text.includes('_local/crypto')), false);
    assert.equal(await page.evaluate(async (name) => (await indexedDB.databases()).some((d) => d.name === name), PROJECT_DB), false);

    await page.getByPlaceholder('请输入手机号').fill(harness.testPhone);
    await page.getByRole('button', { name: '获取验证码' }).click();
    await waitForProjectStore(page);
    await page.context().close();
  });

  it('open with the page when a token from an earlier session is stored', async () => {
    const page = await harness.newPage();
    await page.goto(`${harness.origin}/`);
    await page.evaluate(() => localStorage.setItem('token', 'earlier-session'));
    await page.reload();
    await page.getByPlaceholder('请输入手机号').waitFor();
    await waitForProjectStore(page);
    await page.context().close();
  });
});

describe('user agreement', () => {
  it('shows the business API\'s agreement in the dialog, which only closes', async () => {
    const page = await harness.newPage();
    await page.goto(`${harness.origin}/`);
    await page.getByRole('button', { name: '《用户协议》' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('heading', { name: '用户协议' }).waitFor();
    assert.match(await dialog.textContent(), /欢迎使用本软件/);
    await dialog.getByRole('button', { name: '确定' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.locator('#login-agree').isChecked(), true);
    await page.context().close();
  });
});

describe('a hostile user agreement', () => {
  it('stays inside its dialog, fetches nothing from elsewhere and opens at once however large', async () => {
    const page = await harness.newPage();
    const foreign = [];
    page.on('request', (r) => r.url().includes('tracker.invalid') && foreign.push(r.url()));
    const content =
      '<h2>用户协议</h2><div id="cover" style="position:fixed;inset:0;z-index:99999;background:red">盖住整个窗口</div>' +
      '<img src="http://tracker.invalid/p.gif"><p style="background:url(http://tracker.invalid/b.png)">条款</p>' +
      '<link rel="stylesheet" href="http://tracker.invalid/s.css">' +
      '<div>'.repeat(260_000) + '深处' + '</div>'.repeat(10);
    await page.route('**/document/4.html', (route) =>
      route.fulfill({ contentType: 'application/json', body: JSON.stringify({ code: 1, content }) }),
    );
    await page.goto(`${harness.origin}/`);
    await page.getByRole('button', { name: '《用户协议》' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('盖住整个窗口').waitFor();
    const inside = await page.evaluate(() => {
      const box = document.querySelector('[role="dialog"]').getBoundingClientRect();
      const cover = [...document.querySelectorAll('[role="dialog"] div')].find((d) => d.textContent === '盖住整个窗口');
      const rect = cover.getBoundingClientRect();
      const top = document.elementFromPoint(5, 5);
      return {
        within: rect.left >= box.left && rect.right <= box.right && rect.top >= box.top && rect.bottom <= box.bottom,
        cornerCovered: !!top && cover.contains(top),
      };
    });
    assert.deepEqual(inside, { within: true, cornerCovered: false });
    await dialog.getByRole('button', { name: '确定' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(foreign, []);
    await page.context().close();
  });
});

describe('QR login', () => {
  async function openQr(page) {
    await page.goto(`${harness.origin}/`);
    await page.getByRole('tab', { name: '微信扫码登录' }).click();
    const image = page.getByRole('img', { name: '二维码' });
    await image.waitFor();
    return new URL(await image.getAttribute('src')).searchParams.get('no');
  }

  it('logs in once when the number is confirmed', async () => {
    const page = await harness.newPage({ clock: true });
    let statusRequests = 0;
    let loginReplies = 0;
    page.on('request', (r) => r.url().includes('/login/no') && statusRequests++);
    page.on('response', async (r) => {
      if (r.url().includes('/login/no') && (await r.json().catch(() => ({}))).token) loginReplies++;
    });
    const no = await openQr(page);
    assert.match(no, /^\d{10}$/);
    await markDocument(page);
    const firstAnswer = page.waitForResponse((r) => r.url().includes('/login/no'));
    await page.clock.runFor(3500);
    await firstAnswer;
    assert.equal((await harness.api('POST', '/__test/qr', { no, action: 'confirm' })).code, 1);
    await page.clock.runFor(3500);
    await page.waitForURL(`${harness.origin}/main`);
    await page.clock.runFor(3500 * 3);
    assert.equal(await sameDocument(page), true);
    assert.equal(loginReplies, 1);
    assert.equal(statusRequests, 2);
    assert.match(await page.evaluate(() => localStorage.getItem('token')), /.+/);
    await page.context().close();
  });

  it('offers 刷新二维码 for a refused number and shows a new code after it', async () => {
    const page = await harness.newPage({ clock: true });
    const no = await openQr(page);
    await harness.api('POST', '/__test/qr', { no, action: 'refuse' });
    await page.clock.runFor(3500);
    await page.getByText('已拒绝登录').waitFor();
    await page.getByRole('button', { name: '刷新二维码' }).click();
    const image = page.getByRole('img', { name: '二维码' });
    await image.waitFor();
    assert.notEqual(new URL(await image.getAttribute('src')).searchParams.get('no'), no);
    await page.context().close();
  });
});

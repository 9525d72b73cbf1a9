// Company administration modules in Chromium against the stand-in business API.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { phoneLogin, startHarness } from './accountsHarness.mjs';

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
  await page.route(`${harness.businessApiOrigin}/v1/bind/wechat?*`, (route) => {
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
    await page.getByRole('button', { name: '软件升级' }).waitFor({ timeout: 15000 });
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

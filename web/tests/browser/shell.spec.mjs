// Main shell in Chromium: the rail by rights and logout.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { markDocument, phoneLogin, sameDocument, startHarness } from './accountsHarness.mjs';

// Seeded staff member without a permission group: rights to menu 1 only.
const NO_GROUP_PHONE = '13800000005';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

describe('main shell', () => {
  it('shows one rail entry to a user with only menu 1', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, NO_GROUP_PHONE);
    const rail = page.getByRole('navigation', { name: '菜单' });
    await rail.getByRole('button').first().waitFor();
    assert.deepEqual((await rail.getByRole('button').allTextContents()).map((t) => t.trim()), ['主体信息']);
    const rights = await page.evaluate(() => JSON.parse(localStorage.getItem('register_store_data')).userPermissions);
    assert.deepEqual(rights, { 1: 15, 2: 0, 3: 0, 4: 0, 5: 0, 6: 0, 7: 0 });
    await page.context().close();
  });

  it('shows every entry to the administrator and switches modules', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    const rail = page.getByRole('navigation', { name: '菜单' });
    await rail.getByRole('button').first().waitFor();
    assert.deepEqual((await rail.getByRole('button').allTextContents()).map((t) => t.trim()), ['主体信息', '项目管理', '部门管理', '权限组', '花名册', '电子签章', '合同模板']);
    await rail.getByRole('button', { name: '花名册' }).click();
    await page.getByRole('heading', { name: '员工花名册' }).waitFor();
    await page.getByText('正在加载页面内容...').waitFor({ state: 'detached' });
    assert.equal(await page.getByText('加载失败，请刷新页面重试').count(), 0);
    await page.context().close();
  });

  it('shows every entry whole, without a scroll bar, in the smallest window', async () => {
    const page = await harness.newPage();
    await page.setViewportSize({ width: 1000, height: 650 });
    await phoneLogin(harness, page, harness.testPhone);
    const rail = page.getByRole('navigation', { name: '菜单' });
    await rail.getByRole('button', { name: '合同模板' }).waitFor();
    const fit = await rail.evaluate((nav) => ({
      scrolls: nav.scrollHeight > nav.clientHeight,
      barWidth: nav.offsetWidth - nav.clientWidth,
      cut: [...nav.querySelectorAll('button')]
        .filter((b) => b.getBoundingClientRect().bottom > window.innerHeight || b.scrollWidth > b.clientWidth)
        .map((b) => b.textContent.trim()),
    }));
    assert.deepEqual(fit, { scrolls: false, barWidth: 0, cut: [] });
    await page.context().close();
  });

  it('draws digits and Chinese in the one sans-serif family, in the shell and on the login page', async () => {
    const page = await harness.newPage();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    // The fonts the browser really used for a node's text.
    // A node whose text is not laid out yet (a busy machine, a font still
    // loading) reports no fonts at all, so ask again until it has been drawn.
    const fontsOf = async (selector) => {
      await page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => r()))));
      for (let attempt = 0; ; attempt += 1) {
        const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
        const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
        const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
        if (fonts.length > 0 || attempt === 50) return [...new Set(fonts.map((f) => f.familyName))];
        await new Promise((r) => setTimeout(r, 100));
      }
    };
    const probe = (inside) =>
      page.evaluate((parent) => {
        const button = document.createElement('button');
        button.id = 'font-probe';
        button.textContent = '13800000000 验证码 60秒后可重发 1:500';
        document.querySelector(parent).append(button);
      }, inside);

    await page.goto(`${harness.origin}/`);
    await page.getByPlaceholder('请输入手机号').waitFor();
    await probe('.card');
    assert.deepEqual(await fontsOf('#font-probe'), ['Noto Sans CJK SC']);

    await phoneLogin(harness, page, harness.testPhone, { open: false });
    await page.getByRole('navigation', { name: '菜单' }).getByRole('button').first().waitFor();
    await probe('main');
    assert.deepEqual(await fontsOf('#font-probe'), ['Noto Sans CJK SC']);
    assert.deepEqual(await fontsOf('nav button span'), ['Noto Sans CJK SC']);
    await page.context().close();
  });

  it('logout clears both keys and reloads "/"', async () => {
    const page = await harness.newPage();
    await phoneLogin(harness, page, harness.testPhone);
    const rail = page.getByRole('navigation', { name: '菜单' });
    await rail.getByRole('button', { name: '项目管理' }).click();
    // The shell's title; the module may show the same heading once it has loaded.
    await page.locator('header').getByRole('heading', { name: '项目管理' }).waitFor();
    await markDocument(page);
    await page.locator('button.user').click();
    await Promise.all([page.waitForEvent('load'), page.getByRole('button', { name: '退出账号' }).click()]);
    await page.waitForURL(`${harness.origin}/`);
    assert.equal(await sameDocument(page), false);
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem('token'), localStorage.getItem('register_store_data')]),
      [null, null],
    );
    await page.getByPlaceholder('请输入手机号').waitFor();
    await page.context().close();
  });
});

// Contract-template module in Chromium against the stand-in online-office
// service: the file list, creating and deleting a template, and the editor
// with its placeholder panel.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { phoneLogin, startHarness } from './accountsHarness.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

const PROXY = '/weboffice-koa-sdk';

async function openTemplates(page) {
  await phoneLogin(harness, page, harness.testPhone);
  await page.getByRole('navigation', { name: '菜单' }).getByRole('button', { name: '合同模板' }).click();
  await page.locator('header').getByRole('heading', { name: '合同模板' }).waitFor();
  await page.getByText('正在加载页面内容...').waitFor({ state: 'detached' });
}

/** The proxy calls of the page: method and path with query. */
function recordProxyCalls(page) {
  const calls = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith(PROXY)) calls.push(`${request.method()} ${url.pathname.slice(PROXY.length)}${url.search}`);
  });
  return calls;
}

const card = (page, name) => page.locator('article.card').filter({ has: page.locator(`[title="${name}"]`) });

describe('contract templates', () => {
  it('lists the files, shows a created one, and deletes one by its id', async () => {
    const page = await harness.newPage();
    const calls = recordProxyCalls(page);
    await openTemplates(page);
    const long = card(page, '集体林地承包经营权确认书模板.docx');
    await long.waitFor();
    assert.equal(await long.locator('.name').textContent(), '集体林地承包经营权确...');
    assert.equal(await page.locator('article.card').count(), 3);

    await page.getByRole('button', { name: '新建合同模版' }).click();
    const created = card(page, '新建文档4.docx');
    await created.waitFor();
    assert.equal(await created.locator('.name').textContent(), '新建文档4.docx', 'a name of 10 characters shows whole');
    const id = await created.getAttribute('data-template-id');

    await created.getByRole('button', { name: '新建文档4.docx的操作' }).click();
    await page.getByRole('menuitem', { name: '删除' }).click();
    await page.getByRole('alertdialog', { name: '确定删除该合同模版吗？' }).getByRole('button', { name: '确定' }).click();
    await created.waitFor({ state: 'detached' });
    assert.equal(await page.locator('article.card').count(), 3);
    assert.deepEqual(calls, [
      'GET /v1/files?limit=100',
      'POST /v1/docx',
      'GET /v1/files?limit=100',
      `DELETE /v1/files/${id}`,
      'GET /v1/files?limit=100'
    ]);
    await page.context().close();
  });

  it('shows the empty state when the list answer is a failure, whatever its status text', async () => {
    const page = await harness.newPage();
    await page.route((url) => url.pathname === `${PROXY}/v1/files`, (route) =>
      route.fulfill({ status: 502, headers: { 'Access-Control-Allow-Origin': '*' }, contentType: 'application/json', body: JSON.stringify({ code: 0, data: { data: [{ id: 1, name: 'x' }] } }) }));
    await openTemplates(page);
    await page.getByText('暂无合同模版').waitFor();
    assert.equal(await page.locator('article.card').count(), 0);
    await page.context().close();
  });

  it('keeps the operations menu inside the window for a card in the lower right corner', async () => {
    const page = await harness.newPage();
    await page.setViewportSize({ width: 1100, height: 620 });
    // Eight cards: two rows of four, so the last one sits in the lower right corner.
    for (let i = 0; i < 5; i++) await fetch(`${harness.urls.office}${PROXY}/v1/docx`, { method: 'POST' });
    await openTemplates(page);
    await card(page, '林地经营权流转合同.docx').waitFor();
    const cards = page.locator('article.card');
    const last = cards.last();
    await last.scrollIntoViewIfNeeded();
    await last.locator('button.more').click();
    const box = await page.getByRole('menu').boundingBox();
    const { width, height } = page.viewportSize();
    assert.ok(box.x + box.width <= width - 40 + 0.5, `right edge ${box.x + box.width} within ${width - 40}`);
    assert.ok(box.y + box.height <= height - 24 + 0.5, `bottom edge ${box.y + box.height} within ${height - 24}`);
    await page.context().close();
  });

  it('opens a file in the editor and inserts a placeholder after the selection', async () => {
    const page = await harness.newPage();
    await openTemplates(page);
    await card(page, '林地经营权流转合同.docx').getByRole('button', { name: '林地经营权流转合同.docx的操作' }).click();
    await page.getByRole('menuitem', { name: '编辑' }).click();
    const editor = page.frameLocator('iframe[title="在线编辑器"]');
    await editor.getByRole('heading', { name: '林地经营权流转合同.docx' }).waitFor();
    const text = editor.getByRole('textbox', { name: '文档内容' });
    await text.fill('甲方：');
    const panel = page.getByRole('complementary', { name: '插入变量占位符' });
    await panel.getByRole('button', { name: '姓名' }).first().click();
    await assertEventually(async () => (await text.inputValue()) === '甲方：{{姓名}}', 'the placeholder is in the document');

    // Fold and unfold: a closed group stays closed.
    await panel.getByRole('button', { name: '申请事由' }).click();
    assert.equal(await panel.getByRole('button', { name: '林地使用权' }).count(), 0);
    await panel.getByRole('button', { name: '收起' }).click();
    await page.getByRole('button', { name: '变量占位符' }).click();
    assert.equal(await panel.getByRole('button', { name: '申请事由' }).getAttribute('aria-expanded'), 'false');
    assert.equal(await panel.getByRole('button', { name: '代理人姓名' }).count(), 1, 'the open group still shows its entries');

    await page.getByRole('button', { name: '返回' }).click();
    await card(page, '林地经营权流转合同.docx').waitFor();
    await page.context().close();
  });
});

async function assertEventually(probe, what, timeoutMs = HANG_MS) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await probe()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`timed out waiting until ${what}`);
}

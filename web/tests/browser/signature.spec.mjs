// E-signature module in Chromium against the stand-in business API: the seal
// lists, the seal drawer and the handwriting pad's PNG.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { phoneLogin, startHarness } from './accountsHarness.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** Every PNG a canvas of the page produces lands in `window.__pngs`. */
async function recordCanvasPngs(page) {
  await page.addInitScript(() => {
    window.__pngs = [];
    const toDataURL = HTMLCanvasElement.prototype.toDataURL;
    HTMLCanvasElement.prototype.toDataURL = function (...args) {
      const url = toDataURL.apply(this, args);
      if (url.startsWith('data:image/png')) window.__pngs.push(url);
      return url;
    };
  });
}

/** Size from the PNG header, and how many pixels are not fully transparent. */
async function inspectPng(page, dataUrl) {
  const prefix = 'data:image/png;base64,';
  assert.ok(dataUrl.startsWith(prefix), 'a PNG data URL');
  const bytes = Buffer.from(dataUrl.slice(prefix.length), 'base64');
  assert.deepEqual([...bytes.subarray(0, 8)], PNG_SIGNATURE);
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const inked = await page.evaluate(async (url) => {
    const img = new Image();
    img.src = url;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const { data } = ctx.getImageData(0, 0, c.width, c.height);
    let count = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) count += 1;
    return count;
  }, dataUrl);
  return { width, height, inked };
}

async function openSignatures(page) {
  await phoneLogin(harness, page, harness.testPhone);
  await page.getByRole('navigation', { name: '菜单' }).getByRole('button', { name: '电子签章' }).click();
  await page.locator('header').getByRole('heading', { name: '电子签章' }).waitFor();
  await page.getByText('正在加载页面内容...').waitFor({ state: 'detached' });
}

const company = (page) => page.getByRole('region', { name: '企业' });
const personal = (page) => page.getByRole('region', { name: '个人电子签' });

describe('seal lists', () => {
  it('shows the company seals in both halves and opens the seal drawer', async () => {
    const page = await harness.newPage();
    await openSignatures(page);
    for (const half of [company(page), personal(page)]) {
      await half.getByText('合同章').waitFor();
      await half.getByText('公章').waitFor();
      assert.equal(await half.getByText('暂无电子签章').count(), 0);
    }
    const seal = company(page).getByRole('img', { name: '合同章' });
    assert.match(await seal.getAttribute('src'), /\/seal\/1\.png$/);
    await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await seal.elementHandle());
    await personal(page).getByRole('button', { name: '修改自己的签章' }).waitFor();
    await page.getByText('本软件采用腾讯电子签 功能均符合《电子签名法》要求', { exact: false }).waitFor();

    // The seal drawer: "生成" keeps it open, "取消" closes it.
    await company(page).getByRole('button', { name: '生成新签章' }).click();
    const drawer = page.getByRole('dialog', { name: '生成企业电子签章' });
    await drawer.getByText('签章类型').waitFor();
    await drawer.getByText('预览').waitFor();
    await drawer.getByRole('button', { name: '生成' }).click();
    await page.waitForTimeout(300);
    assert.equal(await drawer.isVisible(), true);
    await drawer.getByRole('button', { name: '取消' }).click();
    await drawer.waitFor({ state: 'detached' });
    await page.context().close();
  });

  const emptyCases = [
    ['an empty list', { status: 200, body: { code: 1, msg: '成功', data: [] } }],
    ['a reply without data', { status: 200, body: { code: 1, msg: '成功' } }],
    ['a failed first load', { status: 500, body: { code: 0, msg: '服务器错误' } }],
  ];
  for (const [name, answer] of emptyCases) {
    it(`shows both empty views after ${name}`, async () => {
      const page = await harness.newPage();
      await page.route((url) => url.pathname === '/company/ess', (route) =>
        route.fulfill({
          status: answer.status,
          contentType: 'application/json',
          headers: { 'Access-Control-Allow-Origin': '*' },
          body: JSON.stringify(answer.body),
        }),
      );
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/company/ess');
      await openSignatures(page);
      await answered;
      await personal(page).getByRole('button', { name: '添加自己电子签名' }).waitFor();
      assert.equal(await company(page).getByText('暂无电子签章').count(), 1);
      assert.equal(await personal(page).getByText('暂无电子签章').count(), 1);
      await page.context().close();
    });
  }
});

describe('handwriting pad', () => {
  const padButton = (page) => personal(page).getByRole('button', { name: '修改自己的签章' });

  async function openPad(page) {
    await recordCanvasPngs(page);
    await openSignatures(page);
    await padButton(page).click();
    await page.locator('header').getByRole('heading', { name: '添加自己电子签名' }).waitFor();
    const canvas = page.getByLabel('签名区域');
    await canvas.waitFor();
    return canvas;
  }

  async function draw(page, canvas) {
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + 40, box.y + 40);
    await page.mouse.down();
    for (let i = 1; i <= 12; i++) await page.mouse.move(box.x + 40 + i * 20, box.y + 40 + (i % 2) * 30, { steps: 3 });
    await page.mouse.up();
  }

  async function confirmPng(page) {
    const before = await page.evaluate(() => window.__pngs.length);
    await page.getByRole('button', { name: '确定' }).click();
    const pngs = await page.evaluate(() => window.__pngs);
    assert.equal(pngs.length, before + 1, 'one PNG per "确定"');
    return inspectPng(page, pngs.at(-1));
  }

  const areaSize = (canvas) =>
    canvas.evaluate((c) => ({ width: c.parentElement.clientWidth, height: c.parentElement.clientHeight }));

  it('gives a PNG of the drawing area with the strokes, then "取消" returns to the lists', async () => {
    const page = await harness.newPage();
    const canvas = await openPad(page);
    await draw(page, canvas);
    const png = await confirmPng(page);
    assert.deepEqual({ width: png.width, height: png.height }, await areaSize(canvas));
    assert.ok(png.inked > 100, `the strokes are in the picture (${png.inked} inked pixels)`);
    assert.equal(await canvas.isVisible(), true, 'the pad stays after "确定"');

    await page.getByRole('button', { name: '取消' }).click();
    await page.locator('header').getByRole('heading', { name: '电子签章' }).waitFor();
    await company(page).getByText('合同章').waitFor();
    await page.context().close();
  });

  it('gives a transparent PNG for an untouched pad and after a resize cleared the drawing', async () => {
    const page = await harness.newPage();
    let canvas = await openPad(page);
    assert.deepEqual(await confirmPng(page), { ...(await areaSize(canvas)), inked: 0 });

    // "确定" stops following resizes; a pad opened afresh follows them again.
    await page.getByRole('button', { name: '取消' }).click();
    await padButton(page).click();
    canvas = page.getByLabel('签名区域');
    await draw(page, canvas);
    await page.setViewportSize({ width: 1100, height: 760 });
    await page.waitForFunction(() => {
      const c = document.querySelector('canvas');
      return c.width === c.parentElement.clientWidth && c.height === c.parentElement.clientHeight;
    });
    assert.deepEqual(await confirmPng(page), { ...(await areaSize(canvas)), inked: 0 });
    await page.context().close();
  });
});

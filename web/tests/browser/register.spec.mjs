// Company registration, opening for a company on the sibling platform and the
// result pages, in Chromium against the stand-in business API.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { markDocument, phoneLogin, sameDocument, startHarness } from './accountsHarness.mjs';

let harness;
let pictures;
before(async () => {
  harness = await startHarness();
  pictures = await drawPictures();
});
after(async () => harness?.stop());

// Pictures drawn by the browser's own encoders: a 4000 x 3000 photo-like JPEG
// for the licence, and small PNGs for the identity card and the logo.
async function drawPictures() {
  const page = await harness.newPage();
  const drawn = await page.evaluate(async () => {
    async function draw(width, height, type, label) {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      const gradient = ctx.createLinearGradient(0, 0, width, height);
      gradient.addColorStop(0, '#c8e6c9');
      gradient.addColorStop(1, '#1b5e20');
      ctx.fillStyle = gradient;
      ctx.fillRect(0, 0, width, height);
      for (let i = 0; i < 400; i++) {
        ctx.fillStyle = `hsl(${(i * 37) % 360} 60% 50%)`;
        ctx.fillRect((i * 7919) % width, (i * 104729) % height, width / 40, height / 40);
      }
      ctx.fillStyle = '#000';
      ctx.font = `${Math.round(height / 10)}px sans-serif`;
      ctx.fillText(label, width / 10, height / 2);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, 0.95));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    }
    return {
      licence: await draw(4000, 3000, 'image/jpeg', 'LICENCE'),
      front: await draw(856, 540, 'image/png', 'FRONT'),
      back: await draw(856, 540, 'image/png', 'BACK'),
      logo: await draw(256, 256, 'image/png', 'LOGO'),
    };
  });
  await page.context().close();
  const file = (name, mimeType, base64) => ({ name, mimeType, buffer: Buffer.from(base64, 'base64') });
  return {
    licence: file('licence.jpg', 'image/jpeg', drawn.licence),
    front: file('front.png', 'image/png', drawn.front),
    back: file('back.png', 'image/png', drawn.back),
    logo: file('logo.png', 'image/png', drawn.logo),
  };
}

/** Chooses a picture in an upload field and waits until its compressed copy was handed on. */
async function choose(page, field, picture) {
  await page.locator(`[data-field="${field}"] input[type=file]`).setInputFiles(picture);
  await page.locator(`[data-field="${field}"] .upload.has-preview[aria-busy="false"]`).waitFor();
}

function imageSize(page, dataUrl) {
  return page.evaluate(
    (src) =>
      new Promise((resolve, reject) => {
        const image = new Image();
        image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight, type: src.slice(5, src.indexOf(';')) });
        image.onerror = () => reject(new Error('not a picture'));
        image.src = src;
      }),
    dataUrl,
  );
}

/** From the login page's "企业注册" through the licence step; gives the licence request's body. */
async function throughLicence(page, phone) {
  await page.goto(`${harness.origin}/`);
  await page.getByRole('button', { name: '企业注册' }).click();
  await page.waitForURL(`${harness.origin}/IdentityAuth?from=merchant`);
  await page.getByRole('heading', { name: '开发商注册' }).waitFor();
  assert.equal(await page.getByRole('button', { name: '下一步' }).isDisabled(), true);

  await page.getByPlaceholder('请输入手机号').fill(phone);
  await page.getByRole('button', { name: '获取验证码' }).click();
  // The countdown starts only for a code that was sent, and lasts longer than the toast.
  await page.getByText(/^\d+秒后重试$/).waitFor();
  const sent = await harness.api('GET', `/__test/sms?phone=${phone}`);
  assert.equal(sent.scene, 'register');
  await page.getByPlaceholder('请填写验证码').fill(sent.code);
  await page.getByPlaceholder('请填写验证码').blur();

  await choose(page, 'licence', pictures.licence);
  const licenceRequest = page.waitForRequest((r) => new URL(r.url()).pathname === '/register/license');
  await page.getByRole('button', { name: '下一步' }).click();
  return (await licenceRequest).postDataJSON();
}

async function throughIdCard(page) {
  await page.getByRole('heading', { name: '法人身份证认证' }).waitFor();
  await choose(page, 'front', pictures.front);
  await choose(page, 'back', pictures.back);
  const idRequest = page.waitForRequest((r) => new URL(r.url()).pathname === '/register/id');
  await page.getByRole('button', { name: '下一步' }).click();
  await page.getByRole('heading', { name: '核对信息' }).waitFor();
  return (await idRequest).postDataJSON();
}

async function chooseLogo(page) {
  await page.locator('.logo-box input[type=file]').setInputFiles(pictures.logo);
  await page.locator('.logo-box[aria-busy="false"] img.logo-preview').waitFor();
}

describe('company registration', () => {
  it('registers a company from the login page, ends at 注册成功！ and 去登录 reloads the login page', async () => {
    const phone = '13911110001';
    const page = await harness.newPage();
    const licence = await throughLicence(page, phone);

    // The 4000 x 3000 photo travels as a 1920 x 1440 JPEG.
    assert.deepEqual(await imageSize(page, licence.base64), { width: 1920, height: 1440, type: 'image/jpeg' });
    assert.equal(licence.code, (await harness.api('GET', `/__test/sms?phone=${phone}`)).code);

    const idCard = await throughIdCard(page);
    for (const side of [idCard.front, idCard.back]) {
      assert.deepEqual(await imageSize(page, side), { width: 856, height: 540, type: 'image/png' });
    }

    // The check form shows what the licence said.
    const card = page.locator('section', { hasText: '营业执照信息' });
    for (const text of ['绿野林业科技有限公司', '2018-06-18', '2048-06-17', '开业', '陈绿野', '林业技术开发、林权登记代理服务']) {
      await card.getByText(text, { exact: true }).waitFor();
    }
    await page.getByRole('button', { name: '保存' }).click();
    await page.getByText('请上传企业LOGO').waitFor();
    await chooseLogo(page);
    await page.locator('label.field', { hasText: '邮政编码' }).locator('input').fill('650000');
    await page.locator('label.field', { hasText: '备注' }).locator('textarea').fill('林权登记');
    const companyRequest = page.waitForRequest((r) => new URL(r.url()).pathname === '/register/company');
    await markDocument(page);
    await page.getByRole('button', { name: '保存' }).click();
    const company = (await companyRequest).postDataJSON();
    assert.equal(company.postcode, '650000');
    assert.equal(company.remark, '林权登记');
    assert.match(company.logo, /^data:image\/png;base64,/);

    await page.waitForURL(`${harness.origin}/approve?status=registerSuccess`);
    await page.getByRole('heading', { name: '注册成功！' }).waitFor();
    assert.equal(await sameDocument(page), true, 'the wizard reaches the result page without a reload');
    await page.getByRole('button', { name: '去登录' }).click();
    await page.waitForURL(`${harness.origin}/`);
    await page.locator('#login-phone').waitFor();
    assert.equal(await sameDocument(page), false, '去登录 loads the login page afresh');

    // The registering phone is now the company's administrator.
    await phoneLogin(harness, page, phone, { open: false });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('register_store_data')).userInfo);
    assert.deepEqual([stored.companyName, stored.accessId], ['绿野林业科技有限公司', -100]);
    await page.context().close();
  });

  it('refuses to save when the identity card names another person than the licence', async () => {
    const page = await harness.newPage();
    await throughLicence(page, '13700000001');
    await throughIdCard(page);
    await chooseLogo(page);
    let submitted = false;
    page.on('request', (r) => r.url().includes('/register/company') && (submitted = true));
    await page.getByRole('button', { name: '保存' }).click();
    await page.getByText('身份证姓名与营业执照法人名称不一致').waitFor();
    assert.equal(submitted, false);
    await page.context().close();
  });

  it('walks back from the check form to the login page', async () => {
    const page = await harness.newPage();
    await throughLicence(page, '13911110002');
    await throughIdCard(page);
    for (const heading of ['法人身份证认证', '开发商注册']) {
      await page.getByRole('button', { name: '返回' }).click();
      await page.getByRole('heading', { name: heading }).waitFor();
    }
    await page.getByRole('button', { name: '返回' }).click();
    await page.waitForURL(`${harness.origin}/`);
    await page.locator('#login-phone').waitFor();
    await page.context().close();
  });

  it('a picture that is not one shows the compressor\'s message', async () => {
    const page = await harness.newPage();
    await page.goto(`${harness.origin}/IdentityAuth?from=merchant`);
    await page
      .locator('[data-field="licence"] input[type=file]')
      .setInputFiles({ name: 'fake.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('not a picture') });
    await page.getByText(/^图片压缩失败: /).waitFor();
    await page.context().close();
  });
});

describe('opening a company registered on the sibling platform', () => {
  it('a refused opening shows its text, goes back to an empty form, and the legal person opens it', async () => {
    const page = await harness.newPage();
    await throughLicence(page, '13700000000');
    await page.waitForURL(`${harness.origin}/open-login`);
    await page.getByText('本公司信息已在Brandelkast其它平台中注册过').waitFor();
    await page.getByText('林海林业有限公司', { exact: true }).waitFor();

    await page.getByRole('button', { name: '下一步' }).click();
    await page.getByText('请填写完整信息').waitFor();
    await page.getByLabel('法人名称').fill('别人');
    await page.getByLabel('法人身份证号').fill('530102199001011234');
    await page.getByRole('button', { name: '下一步' }).click();
    await page.getByText('请勾选同步本公司部门和用户信息到本软件中').waitFor();
    await page.getByLabel('同步本公司部门和用户信息到本软件中').check();
    await page.getByRole('button', { name: '下一步' }).click();

    await page.getByRole('heading', { name: '开通失败！' }).waitFor();
    await page.getByText('法人信息不一致').waitFor();
    await page.getByRole('button', { name: '返回' }).click();
    await page.waitForURL(`${harness.origin}/open-login`);
    assert.equal(await page.getByLabel('法人名称').inputValue(), '');

    await page.getByLabel('法人名称').fill('陈绿野');
    await page.getByLabel('法人身份证号').fill('530102199001011234');
    await page.getByLabel('同步本公司部门和用户信息到本软件中').check();
    await page.getByRole('button', { name: '下一步' }).click();
    await page.getByRole('heading', { name: '开通成功！' }).waitFor();
    await page.getByRole('button', { name: '去登录' }).click();
    await page.waitForURL(`${harness.origin}/`);
    await page.locator('#login-phone').waitFor();
    await page.context().close();
  });

  it('a failure text keeps the characters that mean something in a query', async () => {
    const page = await harness.newPage();
    await page.goto(`${harness.origin}/approve?status=openFail&msg=${encodeURIComponent('失败 & 原因 #2')}`);
    await page.getByText('失败 & 原因 #2', { exact: true }).waitFor();
    await page.context().close();
  });
});

describe('image compression', () => {
  // Draws a picture in the page: noise over the given box, transparent elsewhere.
  function drawNoise(page, { width, height, box, type, quality }) {
    return page.evaluate(
      async ({ width, height, box, type, quality }) => {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const ctx = canvas.getContext('2d');
        const noise = ctx.createImageData(box.width, box.height);
        for (let i = 0; i < noise.data.length; i++) noise.data[i] = i % 4 === 3 ? 255 : Math.floor(Math.random() * 256);
        ctx.putImageData(noise, box.x, box.y);
        const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, quality));
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
      },
      { width, height, box, type, quality },
    );
  }

  function pixelAt(page, dataUrl, x, y) {
    return page.evaluate(
      ({ src, x, y }) =>
        new Promise((resolve) => {
          const image = new Image();
          image.onload = () => {
            const canvas = document.createElement('canvas');
            canvas.width = image.naturalWidth;
            canvas.height = image.naturalHeight;
            const ctx = canvas.getContext('2d');
            ctx.drawImage(image, 0, 0);
            resolve([...ctx.getImageData(x, y, 1, 1).data]);
          };
          image.src = src;
        }),
      { src: dataUrl, x, y },
    );
  }

  // The licence field's picture as the licence request carries it; the request
  // is answered here, so no code needs sending.
  async function sentThroughLicence(drawing, mimeType) {
    const page = await harness.newPage();
    await page.route('**/register/license', (route) =>
      route.fulfill({ contentType: 'application/json', body: JSON.stringify({ code: 0, error: '测试' }) }),
    );
    await page.goto(`${harness.origin}/IdentityAuth?from=merchant`);
    const base64 = await drawNoise(page, drawing);
    await page.getByPlaceholder('请输入手机号').fill('13911110009');
    await page.getByPlaceholder('请填写验证码').fill('1');
    await page.getByPlaceholder('请填写验证码').blur();
    await choose(page, 'licence', { name: 'picture', mimeType, buffer: Buffer.from(base64, 'base64') });
    const request = page.waitForRequest((r) => new URL(r.url()).pathname === '/register/license');
    await page.getByRole('button', { name: '下一步' }).click();
    const sent = (await request).postDataJSON().base64;
    return { page, original: `data:${mimeType};base64,${base64}`, originalBytes: base64.length * 0.75, sent };
  }

  it('re-encodes a PNG over 1000000 bytes as JPEG, white where it was transparent', async () => {
    const run = await sentThroughLicence({ width: 1200, height: 800, box: { x: 600, y: 0, width: 600, height: 800 }, type: 'image/png' }, 'image/png');
    assert.ok(run.originalBytes > 1_000_000, `the PNG has ${run.originalBytes} bytes`);
    assert.deepEqual(await imageSize(run.page, run.sent), { width: 1200, height: 800, type: 'image/jpeg' });
    const [r, g, b] = await pixelAt(run.page, run.sent, 100, 400);
    assert.ok(r > 245 && g > 245 && b > 245, `transparent became ${[r, g, b]}`);
    await run.page.context().close();
  });

  it('keeps a smaller PNG a PNG, transparent where it was', async () => {
    const run = await sentThroughLicence({ width: 1200, height: 800, box: { x: 0, y: 0, width: 300, height: 300 }, type: 'image/png' }, 'image/png');
    assert.ok(run.originalBytes < 1_000_000, `the PNG has ${run.originalBytes} bytes`);
    assert.deepEqual(await imageSize(run.page, run.sent), { width: 1200, height: 800, type: 'image/png' });
    assert.equal((await pixelAt(run.page, run.sent, 1100, 700))[3], 0);
    await run.page.context().close();
  });

  it('sends a small JPEG unchanged when re-encoding would only make it larger', async () => {
    const run = await sentThroughLicence(
      { width: 300, height: 200, box: { x: 0, y: 0, width: 300, height: 200 }, type: 'image/jpeg', quality: 0.3 },
      'image/jpeg',
    );
    assert.equal(run.sent, run.original);
    await run.page.context().close();
  });
});

// The new-parcel form, the parcel detail and the parcel edit form in a small
// stand-in of the ownership panel, writing through the page's real stores to
// the document-server stand-in and, through the native library, to the
// object-store stand-in.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startFormsSite } from './formsSite.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const CENTRE = [105.03, 32.37];
const D = 0.003;
const at = (x, y) => [CENTRE[0] + x * D, CENTRE[1] + y * D];
// A 1x1 PNG picture.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const png = (name) => ({ name, mimeType: 'image/png', buffer: PNG });
const pdf = (name) => ({ name, mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n%%EOF\n') });

let site;
before(async () => {
	site = await startFormsSite();
});
after(async () => {
	await site?.close();
});

async function until(what, check, timeout = HANG_MS) {
	const end = Date.now() + timeout;
	for (;;) {
		const value = await check();
		if (value) return value;
		if (Date.now() > end) assert.fail(`${what} never happened`);
		await new Promise((resolve) => setTimeout(resolve, 200));
	}
}

/** The panel on a fresh project, its rows loaded and the new-parcel form open. */
async function openNewParcel(projectId) {
	const opened = await site.openForms(projectId, CENTRE);
	const { page } = opened;
	await page.evaluate(() => window.__formsPanel.load());
	await page.evaluate(() => window.__formsPanel.open(2));
	await page.locator('[data-form="new-parcel"]').waitFor();
	await page.locator('.maplibregl-canvas').waitFor();
	await page.waitForFunction(() => window.__maplibre?.loaded());
	return opened;
}

async function drawSquare(page) {
	const box = await page.locator('.maplibregl-canvas').boundingBox();
	const click = async (lngLat, options) => {
		const p = await page.evaluate((ll) => window.__maplibre.project(ll), lngLat);
		await page.mouse.click(box.x + p.x, box.y + p.y, options);
	};
	await page.getByRole('button', { name: '绘制', exact: true }).click();
	await click(at(-1, -1));
	await click(at(1, -1));
	await click(at(1, 1));
	await click(at(-1, 1), { button: 'right' });
	await page.waitForFunction(() => window.__formsPanel.form().inputSyMj !== '');
}

const field = (page, key) => page.locator(`[data-field="${key}"]`);
const pick = (page, selector, files) => page.locator(selector).setInputFiles(files);
const toasts = (page) => page.locator('.toasts li').allTextContents();

async function addAgreement(page, name, fileName) {
	await page.getByRole('button', { name: '上传协议' }).click();
	const dialog = page.getByRole('dialog', { name: '上传协议' });
	await dialog.getByLabel('协议名称').fill(name);
	await dialog.getByLabel('起始日期').fill('2024-01-01');
	await dialog.getByLabel('终止日期').fill('2034-01-01');
	await dialog.getByLabel('协议文件').setInputFiles(pdf(fileName));
	await dialog.locator('.picked', { hasText: fileName }).waitFor();
	await dialog.getByRole('button', { name: '保存协议' }).click();
}

async function objectExists(url) {
	const res = await fetch(url);
	return res.ok;
}

/**
 * Draws a picture in the page with its own encoder, noise all over so that it
 * is as large as a photo of that size; gives its Base64 content.
 */
function drawPicture(page, width, height, type, quality = 0.92) {
	return page.evaluate(
		async ({ width, height, type, quality }) => {
			const canvas = document.createElement('canvas');
			canvas.width = width;
			canvas.height = height;
			const ctx = canvas.getContext('2d');
			const noise = ctx.createImageData(width, height);
			for (let i = 0; i < noise.data.length; i++) noise.data[i] = i % 4 === 3 ? 255 : Math.floor(Math.random() * 256);
			ctx.putImageData(noise, 0, 0);
			const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, quality));
			const bytes = new Uint8Array(await blob.arrayBuffer());
			let text = '';
			for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
			return btoa(text);
		},
		{ width, height, type, quality }
	);
}

/** The pixel size of a shown picture, once it has loaded. */
async function shownSize(img) {
	await img.evaluate((image) => (image.complete ? null : new Promise((resolve) => image.addEventListener('load', resolve, { once: true }))));
	return img.evaluate((image) => ({ width: image.naturalWidth, height: image.naturalHeight }));
}

/** A stored identity-card side: only a name and a URL into object storage under its holder, and the object there. */
async function assertStoredSide(side, righterId) {
	assert.deepEqual(Object.keys(side).sort(), ['name', 'url'], JSON.stringify(side).slice(0, 200));
	assert.ok(side.url.startsWith(site.settings.objectStorageOrigin), side.url);
	assert.ok(side.url.includes(encodeURIComponent(righterId)), side.url);
	assert.ok(await objectExists(side.url), `${side.name} is in object storage`);
}

describe('parcel forms', () => {
	test('the new-parcel form stores a drawn outline, a right holder with identity sides as files and a proof, and the detail shows them', async () => {
		const projectId = 'project_forms_new';
		const { page, errors, close } = await openNewParcel(projectId);
		await drawSquare(page);
		const area = await page.evaluate(() => window.__formsPanel.form().inputSyMj);
		// About 568 m by 668 m: some 570 mu.
		assert.ok(Number(area) > 500 && Number(area) < 650, area);
		await page.locator('[data-field="inputSyMj"]', { hasText: `${area} 亩` }).waitFor();

		await field(page, 'inputName').fill('李四');
		await field(page, 'inputPhone').fill('13912345678');
		// A phone photo of the portrait side: megabytes.
		const photo = Buffer.from(await drawPicture(page, 2880, 2160, 'image/jpeg'), 'base64');
		assert.ok(photo.length > 2_000_000, `the photo has ${photo.length} bytes`);
		await pick(page, '[data-side="frontIdCard"] input', { name: '正面.jpg', mimeType: 'image/jpeg', buffer: photo });
		await pick(page, '[data-side="backIdCard"] input', png('反面.png'));
		await page.locator('[data-side="backIdCard"] img.id-picture').waitFor();
		await page.locator('[data-side="frontIdCard"] img.id-picture').waitFor();
		await field(page, 'inputLqzQzh').fill('林证字001');
		await pick(page, '[data-section="林权证"] input[data-kind="2"]', png('证明.png'));
		await page.getByRole('list', { name: '林权证证明材料' }).getByText('证明.png').waitFor();
		await page.getByRole('button', { name: '保存', exact: true }).click();
		await page.waitForFunction(() => window.__formsPanel.mode() !== 2);

		// The outline is written twice, the second time with its parcel's ids; the server may show the first for a moment.
		const parcel = await until('the parcel with its ids on the server', async () =>
			(await site.serverDocs('parcel', projectId)).find((p) => p.polygon?.properties?.id)
		);
		assert.equal(parcel.polygon.geometry.type, 'Polygon');
		assert.deepEqual(parcel.polygon.properties, { id: parcel._id, jUid: site.user.uid });
		assert.equal(parcel.symj, area);
		const righter = await until('the right holder on the server', async () => (await site.serverDocs('righter', projectId)).at(0));
		assert.equal(righter.name, '李四');
		// The record carries references only, never the pictures.
		assert.ok(!JSON.stringify(righter).includes('data:'), 'no data URL in the record');
		assert.ok(JSON.stringify(righter).length < 4000, `the record has ${JSON.stringify(righter).length} characters`);
		await assertStoredSide(righter.idCard.frontIdCard, righter._id);
		await assertStoredSide(righter.idCard.backIdCard, righter._id);
		const storedPhoto = await (await fetch(righter.idCard.frontIdCard.url)).text();
		assert.ok(storedPhoto.length < photo.length, `${storedPhoto.length} characters stored for a photo of ${photo.length} bytes`);
		const lqz = await until('the certificate on the server', async () => (await site.serverDocs('lqz', projectId)).at(0));
		assert.equal(lqz.qzh, '林证字001');
		assert.equal(lqz.zmcl.length, 1);
		assert.ok(lqz.zmcl[0].url.startsWith(site.settings.objectStorageOrigin), lqz.zmcl[0].url);
		assert.ok(lqz.zmcl[0].url.includes(encodeURIComponent(righter._id)));
		assert.ok(await objectExists(lqz.zmcl[0].url), 'the proof is in object storage');

		// The detail of the stored parcel.
		await page.evaluate((id) => window.__formsPanel.open(3, id), parcel._id);
		const detail = page.locator('[data-form="parcel-detail"]');
		await detail.locator('[data-value="lqzQzh"]', { hasText: '林证字001' }).waitFor();
		await detail.locator('[data-value="symj"]', { hasText: `${area}亩` }).waitFor();
		await detail.getByRole('list', { name: '林权证证明材料' }).getByText('证明.png').waitFor();
		const front = detail.locator('[data-side="frontIdCard"] img');
		assert.equal(await front.getAttribute('src'), righter.idCard.frontIdCard.url);
		// The photo reduced as registration reduces its pictures: at most 1920 px a side, its aspect kept.
		assert.deepEqual(await shownSize(front), { width: 1920, height: 1440 });
		assert.deepEqual(errors, []);
		await close();
	});

	test('an agreement saved twice is stored once; a side kept as a data URL shows and survives later saves, a replaced side is deleted', async () => {
		const projectId = 'project_forms_agreement';
		const { page, errors, close } = await openNewParcel(projectId);
		await field(page, 'inputName').fill('王五');
		await pick(page, '[data-side="frontIdCard"] input', png('正面.png'));
		await page.locator('[data-side="frontIdCard"] img.id-picture').waitFor();
		await page.getByRole('radio', { name: '协议' }).check();
		await addAgreement(page, '流转协议', '协议.pdf');
		await page.locator('[data-agreement="0"]', { hasText: '流转协议' }).waitFor();
		// Two presses in a row: the second one comes while the first save runs.
		await page.getByRole('button', { name: '保存', exact: true }).dblclick();
		await page.waitForFunction(() => window.__formsPanel.mode() !== 2);
		const parcel = await until('the parcel on the server', async () => (await site.serverDocs('parcel', projectId)).at(0));
		await until('the agreement on the server', async () => (await site.serverDocs('protocol', projectId)).length > 0);
		// The holder may reach the server before its side's upload has finished and its record names the file.
		const first = await until('the right holder and its side on the server', async () => {
			const righter = (await site.serverDocs('righter', projectId)).at(0);
			return righter?.idCard?.frontIdCard?.url ? righter : undefined;
		});
		const oldFront = first.idCard.frontIdCard;
		await assertStoredSide(oldFront, first._id);

		// A side written as a data URL, as the forms once stored them.
		const legacy = `data:image/png;base64,${PNG.toString('base64')}`;
		assert.equal(await page.evaluate(({ id, idCard }) => window.__formsPanel.editRighter(id, { idCard }), { id: first._id, idCard: { frontIdCard: oldFront, backIdCard: legacy } }), true);
		await page.evaluate(() => window.__formsPanel.load());

		// The edit form saves the same agreement again, with a changed name, and a new portrait side.
		await page.evaluate((id) => window.__formsPanel.open(4, id), parcel._id);
		await page.locator('[data-form="parcel-edit"] [data-agreement="0"]', { hasText: '流转协议' }).waitFor();
		assert.equal(await page.locator('[data-form="parcel-edit"] [data-side="backIdCard"] img').getAttribute('src'), legacy);
		await pick(page, '[data-side="frontIdCard"] input', png('正面.png'));
		await page.waitForFunction(() => window.__formsPanel.form().inputRemovedIdCard.length === 1);
		await field(page, 'inputSyrXm').fill('受益人甲');
		await page.getByRole('button', { name: '保存', exact: true }).click();
		await page.waitForFunction(() => window.__formsPanel.mode() !== 4);
		await until('the edit on the server', async () => (await site.serverDocs('righter', projectId)).at(0)?.syrxm === '受益人甲');
		// And the parcel list's save of the same row.
		assert.equal(await page.evaluate((id) => window.__formsPanel.listSave(id), parcel._id), true);

		await new Promise((resolve) => setTimeout(resolve, 1500));
		assert.equal((await site.serverDocs('parcel', projectId)).length, 1);
		const protocols = await site.serverDocs('protocol', projectId);
		assert.equal(protocols.length, 1);
		assert.equal(protocols[0].name, '流转协议');
		assert.ok(await objectExists(protocols[0].zmcl[0].url), 'the agreement file is in object storage');
		const [righter] = await site.serverDocs('righter', projectId);
		assert.equal(righter.idCard.backIdCard, legacy);
		await assertStoredSide(righter.idCard.frontIdCard, righter._id);
		assert.notEqual(righter.idCard.frontIdCard.url, oldFront.url);
		assert.equal(await objectExists(oldFront.url), false, 'the replaced side is deleted');
		assert.deepEqual(errors, []);
		await close();
	});

	test('an identity-card picture is reduced as registration reduces its pictures; a file that is no picture is refused', async () => {
		const { page, errors, close } = await site.openForms('project_forms_pictures', CENTRE);
		const cases = [
			// [what, width, height, type, quality, name, expected]
			['a photo larger than 1920 px', 4000, 3000, 'image/jpeg', 0.92, '照片.jpg', { width: 1920, height: 1440, type: 'image/jpeg', name: '照片.jpg' }],
			['a tall PNG over 1000000 bytes, re-encoded as JPEG', 1200, 3000, 'image/png', undefined, '扫描.png', { width: 768, height: 1920, type: 'image/jpeg', name: '扫描.jpg' }],
			['a small picture, kept as it is', 300, 200, 'image/png', undefined, '小.png', { width: 300, height: 200, type: 'image/png', name: '小.png' }]
		];
		for (const [what, width, height, type, quality, name, expected] of cases) {
			const base64 = await drawPicture(page, width, height, type, quality);
			const result = await page.evaluate((args) => window.__forms.compressIdCardPicture(...args), [base64, name, type]);
			assert.deepEqual({ width: result.width, height: result.height, type: result.type, name: result.name }, expected, what);
			assert.equal(result.dataType, expected.type, what);
			assert.equal(result.fileName, expected.name, what);
			if (width > 1920 || height > 1920) assert.ok(result.size < (base64.length * 3) / 4, `${what}: ${result.size} bytes`);
		}
		for (const [name, type, text] of [
			['说明.pdf', 'application/pdf', '%PDF-1.4'],
			['坏图.jpg', 'image/jpeg', 'not a picture']
		]) {
			const result = await page.evaluate((args) => window.__forms.compressIdCardPicture(...args), [Buffer.from(text).toString('base64'), name, type]);
			assert.deepEqual(result, { error: `文件"${name}"不是可读取的图片，请选择身份证照片` });
		}
		assert.deepEqual(errors, []);
		await close();
	});

	test('a failed upload or write shows an error, keeps the form, and the next save completes without a second parcel', async () => {
		const projectId = 'project_forms_failure';
		const { page, host, errors, close } = await openNewParcel(projectId);
		await field(page, 'inputName').fill('赵六');
		await pick(page, '[data-section="林权证"] input[data-kind="2"]', png('失败.png'));
		host.failNext.set('upload_file', 'upload refused');
		await page.getByRole('button', { name: '保存', exact: true }).click();
		await page.locator('.toasts li', { hasText: '文件"失败.png"上传失败，请重试' }).waitFor();
		assert.equal(await page.evaluate(() => window.__formsPanel.mode()), 2);
		// Still pending in the form, and not stored as done.
		await page.getByRole('list', { name: '林权证证明材料' }).locator('[data-uploaded="false"]', { hasText: '失败.png' }).waitFor();
		const lqz = await until('the certificate on the server', async () => (await site.serverDocs('lqz', projectId)).at(0));
		assert.deepEqual(lqz.zmcl, []);

		// A write that fails: the certificate's update, refused on every try.
		await page.evaluate(() => window.__formsPanel.failWrites('lqz', 'editDoc'));
		await page.getByRole('button', { name: '保存', exact: true }).click();
		await page.locator('.toasts li', { hasText: '保存失败，请重试' }).waitFor();
		assert.equal(await page.evaluate(() => window.__formsPanel.mode()), 2);

		await page.evaluate(() => window.__formsPanel.clearFailures());
		await page.getByRole('button', { name: '保存', exact: true }).click();
		await page.waitForFunction(() => window.__formsPanel.mode() !== 2);
		await until('the proof on the server', async () => (await site.serverDocs('lqz', projectId)).at(0)?.zmcl.length === 1);
		const [stored] = await site.serverDocs('lqz', projectId);
		assert.ok(await objectExists(stored.zmcl[0].url));
		assert.equal((await site.serverDocs('parcel', projectId)).length, 1);
		assert.equal((await site.serverDocs('righter', projectId)).length, 1);
		assert.equal((await site.serverDocs('lqz', projectId)).length, 1);
		assert.deepEqual(errors, []);
		await close();
	});
});

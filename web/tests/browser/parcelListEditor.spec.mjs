// Browser tests of the parcel list editor beside the project map, wired to the
// ownership panel's routines: documents go through the encrypted stores to the
// document server stand-in, files and shapefiles through the real native
// library (the test geometry server) to the object-store stand-in.
// Run from web/: node --test tests/browser/parcelListEditor.spec.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { encryptForSms } from '../../../standins/business-api/sms-crypto.mjs';
import { TEST_CODE, TEST_PHONE } from '../../../standins/business-api/seed.mjs';
import { mount, square, startMapSite, waitForMapIdle } from './mapTestKit.mjs';
import { attachHost, startGeometryServer } from './mapGeometryHost.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const CENTRE = [105.03, 32.37];
// A 1x1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

let site, geometry, token;

/** A login token of the stand-in business API, which the document server accepts. */
async function login(standins) {
	const api = (pathname, body) =>
		fetch(standins.urls.businessApi + pathname, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify(body)
		}).then((r) => r.json());
	const publicKey = fs.readFileSync(standins.env.QUARVO_PUBLIC_KEY_FILE, 'utf8');
	const sms = await api('/sms', { data: encryptForSms(publicKey, JSON.stringify({ phone: TEST_PHONE, app: 'vqz', scene: 'login' })) });
	const reply = await api('/login', { phone: TEST_PHONE, code: TEST_CODE, no: sms.data?.no ?? sms.no, uuid: 'editor-test' });
	const found = reply.data?.token ?? reply.token;
	assert.ok(found, JSON.stringify(reply));
	return found;
}

before(async () => {
	site = await startMapSite({ root: path.join(here, 'list-editor-harness'), objectStore: true });
	// The library writes to the object store of this run.
	for (const [key, value] of Object.entries(site.standins.env)) if (key.startsWith('QUARVO_')) process.env[key] = value;
	[geometry, token] = await Promise.all([startGeometryServer(), login(site.standins)]);
});

after(async () => {
	await Promise.all([geometry?.stop(), site?.close()]);
});

/** The documents of a kind on the document server that match, once there are `count` of them. */
async function serverDocs(kind, match, count = 1) {
	const deadline = Date.now() + HANG_MS;
	for (;;) {
		const reply = await fetch(`${site.standins.urls.documentDb}/vqz_${kind}/_all_docs?include_docs=true`, { headers: { Authorization: token } });
		const docs = (await reply.json()).rows.map((r) => r.doc).filter((d) => !d._id.startsWith('_design') && match(d));
		if (docs.length === count || Date.now() > deadline) return docs;
		await new Promise((r) => setTimeout(r, 200));
	}
}

async function openEditor(projectId) {
	let host;
	const opened = await site.openPage({
		prepare: async (page) => {
			host = await attachHost(page, geometry);
			await page.addInitScript((t) => localStorage.setItem('token', t), token);
		}
	});
	const { page } = opened;
	await page.evaluate(() => {
		window.__harness.setUser('u1');
		window.__reports = [];
	});
	await mount(page, { projectInfo: { _id: projectId, lngLat: CENTRE, plUid: 'u1' }, showGisActionToolbar: true });
	await waitForMapIdle(page);
	const parcelId = await page.evaluate(() => window.__editor.addParcel());
	await page.getByTestId('parcel-list-editor').waitFor();
	const editor = page.getByTestId('parcel-list-editor');
	return {
		...opened,
		host,
		parcelId,
		editor,
		field: (label) => editor.locator('label.field', { has: page.locator('.label', { hasText: new RegExp(`^${label}$`) }) }).locator('input').first(),
		rows: () => page.evaluate(() => window.__editor.rows()),
		close: async () => {
			const saved = await page.evaluate(() => window.__editor.close());
			return saved;
		},
		end: () => opened.close()
	};
}

const pickFile = (page, selector, name, buffer = PNG, mimeType = 'image/png') => page.locator(selector).setInputFiles({ name, mimeType, buffer });

/** Waits until no file of the editor shows as still uploading. */
const uploadsDone = (page) => page.waitForFunction(() => !document.querySelector('[data-testid="parcel-list-editor"] .pending'));

describe('parcel list editor', () => {
	test('a right holder added in the editor reaches the server, and a proof picked for it its object key', async () => {
		const ed = await openEditor('project_editor_holder');
		const { page, editor } = ed;
		await editor.getByRole('button', { name: '添加权属人' }).click();
		await editor.getByRole('button', { name: '权属人2' }).waitFor();
		await ed.field('姓名').fill('李四');
		await ed.field('手机号').fill('13912345678');
		await pickFile(page, 'input[data-kind="2"]', '证明.png');
		await editor.getByRole('button', { name: '证明.png' }).waitFor();
		await uploadsDone(page);
		assert.equal(await ed.close(), true);

		const [holder] = await serverDocs('righter', (d) => d.parcelId === ed.parcelId && d.name === '李四');
		assert.ok(holder, 'the added holder is on the server');
		assert.equal(holder.phone, '13912345678');
		const [certificate] = await serverDocs('lqz', (d) => d.righterId === holder._id && d.zmcl?.length === 1);
		assert.ok(certificate, 'its forest-right certificate names the proof');
		const key = `vqz/${holder._id}/lqzZmcl/证明.png`;
		const url = certificate.zmcl[0].url;
		assert.equal(certificate.zmcl[0].name, '证明.png');
		assert.equal(decodeURIComponent(new URL(url).pathname), `/vqz/${key}`);
		const stored = await fetch(url);
		assert.equal(stored.status, 200);
		assert.deepEqual(Buffer.from(await stored.arrayBuffer()), PNG);
		assert.deepEqual(ed.errors, []);
		await ed.end();
	});

	test('a GBK shapefile fills the forest-right fields once: a field changed afterwards stays when the outline moves', async () => {
		const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'editor-shp-'));
		const source = path.join(dir, 'forest.geojson');
		const shp = path.join(dir, 'forest.shp');
		const attributes = { LqzID: 'L-1', 林权证: 'LQ2020001', 面积: '12.5', 座落: '东山村', 小地名: '大坪', 东至: '河', 备注: '林班一' };
		fs.writeFileSync(source, JSON.stringify({ type: 'FeatureCollection', features: [{ ...square(CENTRE[0] + 0.01, CENTRE[1]), properties: attributes }] }));
		// Written in the Chinese code page, named by the file's language byte.
		execFileSync('ogr2ogr', ['-f', 'ESRI Shapefile', shp, source, '-a_srs', 'EPSG:4326', '-lco', 'ENCODING=CP936']);
		fs.rmSync(path.join(dir, 'forest.cpg'), { force: true });
		const ed = await openEditor('project_editor_shp');
		const { page, editor, host } = ed;
		try {
			host.dialogAnswer = shp;
			await page.getByRole('button', { name: '导入', exact: true }).click();
			await page.waitForFunction(() => window.__mapEvents.some((e) => e.type === 'polygonEvent'));
			assert.equal(await ed.field('权证号').inputValue(), 'LQ2020001');
			assert.equal(await ed.field('坐落').inputValue(), '东山村');
			assert.equal(await ed.field('小地名').inputValue(), '大坪');
			assert.equal(await ed.field('四至-西').inputValue(), '', 'an attribute the file lacks empties its field');
			await ed.field('坐落').fill('西山村');

			// Move the imported outline by one vertex.
			await page.waitForFunction(() => !window.__maplibre.isMoving());
			await page.getByRole('button', { name: '编辑', exact: true }).click();
			const box = await page.locator('.maplibregl-canvas').boundingBox();
			const p = await page.evaluate((ll) => window.__maplibre.project(ll), [CENTRE[0] + 0.01, CENTRE[1]]);
			await page.mouse.click(box.x + p.x, box.y + p.y);
			const vertex = page.locator('[data-vertex="0"]');
			await vertex.waitFor();
			const v = await vertex.boundingBox();
			await page.mouse.move(v.x + v.width / 2, v.y + v.height / 2);
			await page.mouse.down();
			for (let i = 1; i <= 5; i++) await page.mouse.move(v.x + v.width / 2 - 6 * i, v.y + v.height / 2 + 6 * i);
			await page.mouse.up();
			await page.getByRole('button', { name: '编辑', exact: true }).click();
			await page.waitForFunction(() => window.__mapEvents.filter((e) => e.type === 'polygonEvent').length >= 2);
			const moved = (await page.evaluate(() => window.__mapEvents.filter((e) => e.type === 'polygonEvent'))).at(-1).detail;
			assert.equal(moved.properties.林权证, 'LQ2020001', 'the moved outline still carries the attributes');
			assert.equal(await ed.field('坐落').inputValue(), '西山村', 'the typed value stays');
			assert.equal(await ed.close(), true);

			const [certificate] = await serverDocs('lqz', (d) => d.parcelId === ed.parcelId && d.zl === '西山村');
			assert.ok(certificate, 'the certificate keeps the typed value');
			assert.equal(certificate.qzh, 'LQ2020001');
			assert.equal(certificate.mj, '12.5');
			const [parcel] = await serverDocs('parcel', (d) => d._id === ed.parcelId && d.polygon?.geometry);
			assert.deepEqual(parcel.polygon.geometry.coordinates, moved.geometry.coordinates);
			assert.equal(parcel.polygon.properties.id, ed.parcelId);
			assert.equal(parcel.polygon.properties.座落, '东山村');
			assert.match(parcel.symj, /^\d+\.\d\d$/);
			assert.deepEqual(ed.errors, []);
		} finally {
			await ed.end();
			fs.rmSync(dir, { recursive: true, force: true });
		}
	});

	test("changing a holder's kind removes the documents of its former kind", async () => {
		const ed = await openEditor('project_editor_kind');
		const { page, editor } = ed;
		// The new parcel's holder starts with a stored forest-right certificate.
		const [holder] = await serverDocs('righter', (d) => d.parcelId === ed.parcelId);
		assert.equal((await serverDocs('lqz', (d) => d.righterId === holder._id)).length, 1);
		await editor.getByLabel('不动产权证').check();
		await ed.field('不动产单元代码').fill('BDC-7');
		assert.equal(await ed.close(), true);
		assert.equal((await serverDocs('bdcqz', (d) => d.righterId === holder._id && d.bdcdydm === 'BDC-7')).length, 1);
		assert.deepEqual(await serverDocs('lqz', (d) => d.righterId === holder._id, 0), []);

		// And on to agreements: one added through the dialog, stored once over two saves.
		await page.evaluate(() => window.__editor.open(0));
		await editor.getByLabel('协议').check();
		await editor.getByRole('button', { name: '上传协议' }).click();
		const dialog = page.getByRole('dialog', { name: '上传协议' });
		await dialog.getByRole('textbox').first().fill('租赁协议');
		await pickFile(page, 'input[data-kind="4"]', '协议.pdf', Buffer.from('%PDF-1.4\n'), 'application/pdf');
		await dialog.getByRole('button', { name: '协议.pdf' }).waitFor();
		// Its dates are required: without them the dialog stays open and says so.
		await page.getByRole('button', { name: '保存' }).click();
		await page.getByText('请选择起始日期').waitFor();
		await dialog.locator('input[type="date"]').nth(0).fill('2024-01-01');
		await dialog.locator('input[type="date"]').nth(1).fill('2034-01-01');
		await page.getByRole('button', { name: '保存' }).click();
		await dialog.waitFor({ state: 'detached' });
		await uploadsDone(page);
		assert.equal(await ed.close(), true);
		await page.evaluate(() => window.__editor.open(0));
		assert.equal(await ed.close(), true);
		const agreements = await serverDocs('protocol', (d) => d.righterId === holder._id);
		assert.equal(agreements.length, 1);
		assert.equal(agreements[0].xyMc, '租赁协议');
		assert.deepEqual([agreements[0].xyQsrq, agreements[0].xyZzrq], ['2024-01-01', '2034-01-01']);
		assert.equal(agreements[0].xyZmcl[0].name, '协议.pdf');
		assert.deepEqual(await serverDocs('bdcqz', (d) => d.righterId === holder._id, 0), []);
		assert.deepEqual(ed.errors, []);
		await ed.end();
	});

	test('an upload that fails is shown and never saved as done; the save on close waits for a running upload', async () => {
		const ed = await openEditor('project_editor_fail');
		const { page, editor, host } = ed;
		// The host's failure carries the library's reason, which the user is shown.
		const storeFailure = { code: 'storage_failed', message: '对象存储出错（HTTP 500）' };
		host.failNext.set('upload_file', storeFailure);
		await pickFile(page, 'input[data-kind="2"]', '坏文件.png');
		await page.getByText('文件"坏文件.png"上传失败：对象存储出错（HTTP 500）').waitFor();
		await uploadsDone(page);
		assert.equal(await editor.getByRole('button', { name: '坏文件.png' }).count(), 0, 'the failed file left the list');

		// A name object storage cannot take is refused with the reason, which tells the user what to do.
		await pickFile(page, 'input[data-kind="2"]', '扫描\\证明.png');
		await page.getByText('文件名"扫描\\证明.png"无效，请重命名后再上传').waitFor();
		await uploadsDone(page);
		assert.equal(await page.getByText('文件"扫描\\证明.png"上传失败，请重试').count(), 0);

		host.failNext.set('upload_file', storeFailure);
		await editor.getByLabel('人像面').setInputFiles({ name: 'front.png', mimeType: 'image/png', buffer: PNG });
		await page.getByText('文件"front.png"上传失败：对象存储出错（HTTP 500）').waitFor();
		await uploadsDone(page);
		assert.equal(await editor.locator('.id-picture').count(), 0, 'no picture for a side that was not stored');

		// An upload still running when the editor closes ends before the save.
		host.hold.add('upload_file');
		await pickFile(page, 'input[data-kind="2"]', '慢文件.png');
		await page.waitForFunction(() => document.querySelector('[data-testid="parcel-list-editor"] .pending'));
		const closing = page.evaluate(() => window.__editor.close());
		await page.waitForFunction(() => window.__editor.loading()?.show === true);
		host.hold.delete('upload_file');
		for (const { release } of host.held.splice(0)) release();
		assert.equal(await closing, true);

		const [holder] = await serverDocs('righter', (d) => d.parcelId === ed.parcelId);
		assert.deepEqual(holder.idCard, { frontIdCard: '', backIdCard: '' });
		const [certificate] = await serverDocs('lqz', (d) => d.righterId === holder._id && d.zmcl?.length === 1);
		assert.ok(certificate, JSON.stringify(await serverDocs('lqz', (d) => d.righterId === holder._id)));
		assert.equal(certificate.zmcl[0].name, '慢文件.png');
		assert.ok(certificate.zmcl[0].url.endsWith(encodeURIComponent('慢文件.png')));
		assert.equal((await fetch(certificate.zmcl[0].url)).status, 200);
		assert.deepEqual(ed.errors, []);
		await ed.end();
	});
});

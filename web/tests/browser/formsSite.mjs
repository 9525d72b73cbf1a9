// Set-up of the parcel forms' browser tests: the test-only forms page built and
// served on loopback, every stand-in service (object store included), the
// native library behind the geometry test server for geometry and file
// commands, a login token for the document server, and headless Chromium.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStandins } from '../../../standins/start.mjs';
import { encryptForSms } from '../../../standins/business-api/sms-crypto.mjs';
import { harnessPage } from './map-harness/build.mjs';
import { serveDirectory } from './mapHarnessServer.mjs';
import { CHROMIUM_ARGS, harnessSettings, TILE_TOKEN } from './mapTestKit.mjs';
import { attachHost, startGeometryServer } from './mapGeometryHost.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PHONE = '13800000000';

async function call(origin, method, pathname, { body, token } = {}) {
	const res = await fetch(origin + pathname, {
		method,
		headers: { 'Content-Type': 'application/json', ...(token && { Authorization: token }) },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	return res.json();
}

/** The page's phone login, made from here. */
async function login(standins) {
	const api = standins.urls.businessApi;
	const publicKey = fs.readFileSync(standins.env.QUARVO_PUBLIC_KEY_FILE, 'utf8');
	await call(api, 'POST', '/sms', { body: { data: encryptForSms(publicKey, JSON.stringify({ phone: PHONE, app: 'vqz', scene: 'login' })) } });
	const { no, code } = await call(api, 'GET', `/__test/sms?phone=${PHONE}`);
	const reply = await call(api, 'POST', '/login', { body: { phone: PHONE, code, no, device: {}, uuid: '' } });
	if (!reply.token) throw new Error(`login refused: ${JSON.stringify(reply)}`);
	return reply;
}

export async function startFormsSite() {
	const out = fs.mkdtempSync(path.join(os.tmpdir(), 'forms-harness-'));
	const [built, standins] = await Promise.all([
		harnessPage(out, path.join(here, 'forms-harness')),
		startStandins({ freePorts: true, tileToken: TILE_TOKEN })
	]);
	// The library reads its object-store settings from the environment it starts with.
	const geometry = await startGeometryServer(undefined, { ...process.env, ...standins.env });
	const site = await serveDirectory(built);
	const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
	const user = await login(standins);
	const settings = {
		...harnessSettings(standins, 'forms-test-password'),
		objectStorageOrigin: standins.urls.objectStorage,
		objectStorageBucket: standins.env.QUARVO_S3_BUCKET
	};

	/** Plain documents of one kind on the document server, of one project. */
	async function serverDocs(kind, projectId) {
		const reply = await call(standins.urls.documentDb, 'GET', `/vqz_${kind}/_all_docs?include_docs=true`, { token: user.token });
		return (reply.rows ?? []).map((r) => r.doc).filter((d) => d && !d._deleted && d.projectId === projectId);
	}

	/** The forms page on a project led by the signed-in user. */
	async function openForms(projectId, lngLat) {
		const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN' });
		context.setDefaultTimeout(HANG_MS);
		const page = await context.newPage();
		const errors = [];
		page.on('pageerror', (e) => errors.push(e.message));
		if (process.env.FORMS_DEBUG) page.on('console', (m) => console.log('[page]', m.text()));
		await page.addInitScript(
			({ settings, token }) => {
				window.__HARNESS_SETTINGS__ = settings;
				localStorage.setItem('token', token);
			},
			{ settings, token: user.token }
		);
		const host = await attachHost(page, geometry);
		await page.goto(site.origin + '/index.html');
		const projectInfo = { _id: projectId, name: '表单项目', lngLat, plUid: user.uid };
		await page.evaluate((props) => window.__forms.mount(props), { projectInfo, user: { uid: user.uid, nickname: user.nickname ?? '测试' } });
		return { page, host, errors, close: () => context.close() };
	}

	return {
		standins,
		user,
		settings,
		serverDocs,
		openForms,
		async close() {
			await browser.close();
			await site.close();
			await geometry.stop();
			await standins.stop();
			fs.rmSync(out, { recursive: true, force: true });
		}
	};
}

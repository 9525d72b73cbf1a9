// Shared set-up of the parcel-list browser tests: the test-only list page built
// and served on loopback, the local stand-in services, headless Chromium, and
// pages logged in as seeded staff (each its own profile, syncing its tenure
// stores with the document-server stand-in).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStandins } from '../../../standins/start.mjs';
import { harnessPage } from './map-harness/build.mjs';
import { serveDirectory } from './mapHarnessServer.mjs';
import { harnessSettings } from './mapTestKit.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Seeded staff of the business-API stand-in.
export const STAFF = {
	leader: { phone: '13800000000', nickname: '林青山' },
	reviewer: { phone: '13800000001', nickname: '张三' },
	technician: { phone: '13800000002', nickname: '李四' },
	approver: { phone: '13800000003', nickname: '王五' }
};

export async function startListSite() {
	const out = fs.mkdtempSync(path.join(os.tmpdir(), 'list-harness-'));
	const [built, standins] = await Promise.all([
		harnessPage(out, path.join(here, 'list-harness')),
		startStandins({ freePorts: true, objectStore: false, log: () => undefined })
	]);
	const site = await serveDirectory(built);
	const browser = await chromium.launch({
		executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
		headless: true,
		args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync']
	});
	let qr = 1000000000;

	/** A login of a seeded user through the stand-in's QR confirmation: {token, uid, nickname}. */
	async function login(phone) {
		const no = String(qr++);
		const api = standins.urls.businessApi;
		const post = await fetch(`${api}/__test/qr`, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ no, action: 'confirm', phone })
		});
		if (!post.ok) throw new Error(`QR confirm failed: ${post.status}`);
		const result = await (await fetch(`${api}/login/no?no=${no}`)).json();
		if (!result.token) throw new Error('no token for ' + phone);
		return { token: result.token, uid: result.uid, nickname: result.nickname };
	}

	/** A page of the list harness logged in as the user. */
	async function openPage(user, { viewport = { width: 900, height: 800 } } = {}) {
		const context = await browser.newContext({ viewport, locale: 'zh-CN' });
		context.setDefaultTimeout(HANG_MS);
		const page = await context.newPage();
		const errors = [];
		page.on('pageerror', (e) => errors.push(e.message));
		await page.addInitScript(
			({ settings, token }) => {
				window.__HARNESS_SETTINGS__ = settings;
				localStorage.setItem('token', token);
			},
			{ settings: harnessSettings(standins, 'list-test-password'), token: user.token }
		);
		await page.goto(site.origin + '/index.html');
		return { page, errors, close: () => context.close() };
	}

	/** Documents of one kind on the document server (not this page's copy). */
	async function serverDocs(kind, token) {
		const res = await fetch(`${standins.urls.documentDb}/vqz_${kind}/_all_docs?include_docs=true`, { headers: { Authorization: token } });
		if (!res.ok) throw new Error(`document server answered ${res.status}`);
		return (await res.json()).rows.map((r) => r.doc).filter((d) => !d._id.startsWith('_design'));
	}

	return {
		standins,
		login,
		openPage,
		serverDocs,
		async close() {
			await browser.close();
			await site.close();
			await standins.stop();
			fs.rmSync(out, { recursive: true, force: true });
		}
	};
}

/** Waits for a condition checked in node; gives up only at the hang limit (sync on a busy machine). */
export async function until(check, what) {
	for (const end = Date.now() + HANG_MS; Date.now() < end; ) {
		const value = await check();
		if (value) return value;
		await new Promise((resolve) => setTimeout(resolve, 200));
	}
	throw new Error(`never happened: ${what}`);
}

export const mount = (page, props) => page.evaluate((p) => window.__harness.mount(p), props);
export const listEvents = (page, type) => page.evaluate((t) => window.__listEvents.filter((e) => e.type === t), type);

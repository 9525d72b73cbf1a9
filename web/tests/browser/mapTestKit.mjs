// Shared set-up of the map's browser tests: the test-only map page built and
// served on loopback, the local stand-in services, and headless Chromium.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startStandins } from '../../../standins/start.mjs';
import { harnessPage } from './map-harness/build.mjs';
import { serveDirectory } from './mapHarnessServer.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

export const TILE_TOKEN = 'standin-tile-token';
// Headless Chromium has WebGL2 only through the software renderer.
export const CHROMIUM_ARGS = [
	'--no-sandbox',
	'--ignore-gpu-blocklist',
	'--use-gl=angle',
	'--use-angle=swiftshader',
	'--enable-unsafe-swiftshader',
	'--no-first-run',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync'
];

// A parcel outline around [lng, lat], about 600 m across.
// The deployment the map harness page runs against: the stand-ins it started,
// and, unless they run one, an object store nobody answers (the map never
// writes documents).
export function harnessSettings(standins, documentStorePassword) {
	return {
		businessApiOrigin: standins.urls.businessApi,
		documentDbOrigin: standins.urls.documentDb,
		objectStorageOrigin: standins.urls.objectStorage ?? 'http://127.0.0.1:9',
		objectStorageBucket: 'vqz',
		pictureOrigin: standins.urls.picture,
		tileOrigin: standins.urls.tile,
		officeOrigin: standins.urls.office,
		documentStorePassword,
		tileToken: TILE_TOKEN
	};
}

export function square(lng, lat, d = 0.003) {
	return {
		type: 'Feature',
		properties: {},
		geometry: {
			type: 'Polygon',
			coordinates: [[[lng - d, lat - d], [lng + d, lat - d], [lng + d, lat + d], [lng - d, lat + d], [lng - d, lat - d]]]
		}
	};
}

/** `root`: another test page to build instead of the map's; `objectStore`: also run the object store. */
export async function startMapSite({ root, objectStore = false } = {}) {
	// A folder of its own: the map's spec files may run side by side, and a build
	// empties its output folder first.
	const out = fs.mkdtempSync(path.join(os.tmpdir(), 'map-harness-'));
	const [built, standins] = await Promise.all([
		harnessPage(out, root),
		startStandins({ freePorts: true, objectStore, tileToken: TILE_TOKEN })
	]);
	const site = await serveDirectory(built);
	const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });

	/**
	 * A fresh page on the harness; `prepare(page)` runs before it loads (init scripts, bindings).
	 * `touch` gives the page a touch screen.
	 */
	async function openPage({ webgl2 = true, prepare, touch = false } = {}) {
		const context = await browser.newContext({ viewport: { width: 1000, height: 700 }, locale: 'zh-CN', hasTouch: touch });
		context.setDefaultTimeout(HANG_MS);
		const page = await context.newPage();
		const errors = [];
		page.on('pageerror', (e) => errors.push(e.message));
		await page.addInitScript(
			({ settings, webgl2 }) => {
				window.__HARNESS_SETTINGS__ = settings;
				if (!webgl2) {
					const getContext = HTMLCanvasElement.prototype.getContext;
					HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
						return type === 'webgl2' ? null : getContext.call(this, type, ...rest);
					};
				}
			},
			{
				webgl2,
				settings: harnessSettings(standins, 'map-test-password')
			}
		);
		const extra = prepare ? await prepare(page) : undefined;
		await page.goto(site.origin + '/index.html');
		return { page, errors, extra, close: () => context.close() };
	}

	return {
		standins,
		openPage,
		async close() {
			await browser.close();
			await site.close();
			await standins.stop();
			fs.rmSync(out, { recursive: true, force: true });
		}
	};
}

export const mount = (page, props) => page.evaluate((p) => window.__harness.mount(p), props);
export const events = (page, type) => page.evaluate((t) => window.__mapEvents.filter((e) => e.type === t), type);

export async function waitForMapIdle(page) {
	await page.waitForSelector('.maplibregl-canvas');
	await page.waitForFunction(() => !!window.__map);
}

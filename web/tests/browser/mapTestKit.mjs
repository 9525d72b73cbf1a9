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
import { decodePng } from '../../../tests/e2e/png.mjs';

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

/**
 * What `read` gives once two reads in a row, 100 ms apart, agree: a change
 * reaches the renderer a task or two after the call that made it.
 */
export async function settled(read) {
	const until = Date.now() + HANG_MS;
	let last = JSON.stringify(await read());
	for (;;) {
		await new Promise((resolve) => setTimeout(resolve, 100));
		const value = await read();
		const seen = JSON.stringify(value);
		if (seen === last) return value;
		if (Date.now() > until) throw new Error(`still changing after ${HANG_MS} ms: ${seen}`);
		last = seen;
	}
}

/**
 * The parcel names the map draws in view, once it is still and the names have
 * stopped changing: [{ id, index, label }] in number order.
 */
export function drawnNames(page) {
	return settled(() =>
		page.evaluate(async () => {
			const m = window.__maplibre;
			await new Promise((resolve) => (m.once('idle', () => resolve()), m.triggerRepaint()));
			return m
				.queryRenderedFeatures({ layers: ['parcel-names-index'] })
				.map((f) => ({ id: f.properties.id, index: f.properties.index, label: f.properties.label }))
				.sort((a, b) => Number(a.index) - Number(b.index));
		})
	);
}

const DISC_GREEN = [1, 164, 99];
const isDisc = (p) => p.slice(0, 3).every((c, i) => Math.abs(c - DISC_GREEN[i]) <= 30);
const isWhite = (p) => p[0] >= 235 && p[1] >= 235 && p[2] >= 235;
const isInk = (p) => p[0] + p[1] + p[2] < 400;

/**
 * How the name of the parcel whose name point is `lngLat` is drawn, measured in
 * a screenshot over a black ground (the base map hidden for it): the green
 * disc's box, the white name box's top, bottom and right edge to the disc's
 * right, and the left and right ends of the names' ink inside it (screen pixels).
 */
export async function nameLook(page, lngLat) {
	const point = await page.evaluate((c) => {
		const m = window.__maplibre;
		for (const id of ['basemap', 'labels']) m.setLayoutProperty(id, 'visibility', 'none');
		m.getContainer().style.background = '#000';
		const p = m.project(c);
		const r = m.getCanvas().getBoundingClientRect();
		return { x: r.left + p.x, y: r.top + p.y };
	}, lngLat);
	await page.evaluate(() => new Promise((resolve) => (window.__maplibre.once('idle', () => resolve()), window.__maplibre.triggerRepaint())));
	const clip = { x: Math.round(point.x) - 40, y: Math.round(point.y) - 30, width: 320, height: 60 };
	const picture = decodePng(await page.screenshot({ clip }));
	await page.evaluate(() => {
		const m = window.__maplibre;
		for (const id of ['basemap', 'labels']) m.setLayoutProperty(id, 'visibility', 'visible');
		m.getContainer().style.background = '';
	});
	const box = (test, from = 0) => {
		const b = { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity };
		for (let y = 0; y < picture.height; y++) {
			for (let x = from; x < picture.width; x++) {
				if (!test(picture.pixel(x, y), x, y)) continue;
				b.left = Math.min(b.left, x);
				b.right = Math.max(b.right, x + 1);
				b.top = Math.min(b.top, y);
				b.bottom = Math.max(b.bottom, y + 1);
			}
		}
		return b;
	};
	const disc = box(isDisc);
	const white = box(isWhite, disc.right);
	// Ink is what is dark inside the white box: left of the box's last white pixel in its row, clear of the rounded corners.
	const rowEnd = [];
	for (let y = 0; y < picture.height; y++) {
		rowEnd[y] = -1;
		for (let x = disc.right; x < picture.width; x++) if (isWhite(picture.pixel(x, y))) rowEnd[y] = x;
	}
	const ink = box((p, x, y) => x < rowEnd[y] && y > white.top + 3 && y < white.bottom - 3 && isInk(p), disc.right);
	const shift = (b) => ({ left: b.left + clip.x, right: b.right + clip.x, top: b.top + clip.y, bottom: b.bottom + clip.y });
	return { point, disc: shift(disc), box: shift(white), ink: shift(ink) };
}

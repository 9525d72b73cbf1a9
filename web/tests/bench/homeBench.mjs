// Project home benchmark in headless Chromium (not a test: it prints figures).
//   cd web && node tests/bench/homeBench.mjs [--parcels 10000] [--runs 3]
// Builds a test page holding the project home (the page component itself, as
// the router mounts it) over the real encrypted tenure stores, fills the
// stores once with one project of that many parcels (one or two right holders
// each, with their certificates and agreements), and per run, in a freshly
// loaded page whose stores are open and have answered a first read:
//  - opens the project home and reports the time until the list's first rows
//    are on screen and until a frame with all the map's parcels is drawn, and
//    the longest main-thread task meanwhile;
//  - wheel-scrolls the parcel list to its end and back, and pans the map by
//    eight mouse drags at zoom 13 (map-bench/drag.mjs), and reports the
//    main-thread tasks of a performance trace of each (count, median, 95th
//    percentile, longest);
//  - clicks a row of the list whose parcel is in the map's view and reports
//    the time until the map's paint names it selected and until the frame
//    showing it highlighted is drawn;
//  - writes a right holder's new name into its store as the replication writes a
//    change from another device, and reports when the list shows it and the
//    longest task while the list and the map follow the change (goal: under
//    100 ms at 10 000 parcels);
//  - opens the home a second time in the same page, as going back to the
//    project list and opening the project again does.
// The map draws over the stand-in tile service; the roster comes from a small
// business-API stand-in of its own. HOME_BENCH_TASKS=1 prints what the longest
// tasks of each trace spent their time on; HOME_BENCH_PROFILE=1 takes CPU
// profiles (of an unminified build) instead of traces and prints the functions
// that took the time.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { chromium } from 'playwright-core';
import { startStandins } from '../../../standins/start.mjs';
import { serveDirectory } from '../browser/mapHarnessServer.mjs';
import { CHROMIUM_ARGS, harnessSettings, TILE_TOKEN } from '../browser/mapTestKit.mjs';
import { profileTop, scrollThrough, summary, taskLengths } from './traceTasks.mjs';
import { dragPan, idleScript } from './map-bench/drag.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '..', '..');
const bench = path.join(here, 'home-bench');
const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const parcels = arg('parcels', 10000);
const runs = arg('runs', 3);
const top = process.env.HOME_BENCH_TASKS ? 3 : 0;
const profiling = !!process.env.HOME_BENCH_PROFILE;
// A row in the list's first screenful, whose parcel the map is put over before it is clicked.
const PICKED = 4;

async function buildPage(outDir) {
	await build({
		root: bench,
		base: './',
		configFile: false,
		logLevel: 'warn',
		plugins: [svelte()],
		resolve: {
			alias: {
				$lib: path.join(web, 'src', 'lib'),
				'$app/state': path.join(bench, 'appState.ts'),
				'$app/navigation': path.join(bench, 'appNavigation.ts')
			}
		},
		define: { __TENURIST_SETTINGS__: 'window.__HARNESS_SETTINGS__' },
		build: { outDir, emptyOutDir: true, target: 'chrome102', sourcemap: false, minify: !profiling, chunkSizeWarningLimit: 8192 }
	});
	return outDir;
}

/** The company roster: the project's seven people. Every other request gets an empty success. */
function startRoster() {
	const roster = Array.from({ length: 7 }, (_, i) => ({ uid: i + 1, nickname: `技术员${i + 1}`, status: 1 }));
	const server = http.createServer((req, res) => {
		res.writeHead(req.method === 'OPTIONS' ? 204 : 200, {
			'Access-Control-Allow-Origin': '*',
			'Access-Control-Allow-Headers': '*',
			'Access-Control-Allow-Methods': '*',
			'Content-Type': 'application/json'
		});
		res.end(req.method === 'OPTIONS' ? '' : JSON.stringify({ code: 1, msg: '成功', data: req.url.startsWith('/company/user') ? roster : [] }));
	});
	return new Promise((resolve) =>
		server.listen(0, '127.0.0.1', () => resolve({ origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) }))
	);
}

function observeLongTasks() {
	window.__longTasks = [];
	new PerformanceObserver((list) => {
		for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
	}).observe({ type: 'longtask', buffered: true });
	// The stores open at once when a login token is stored.
	localStorage.setItem('token', 'home-bench');
}

const median = (xs) => {
	const s = [...xs].sort((a, b) => a - b);
	const m = Math.floor(s.length / 2);
	return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const round = (x) => Math.round(x);

/** Main-thread task lengths of `work` from a trace; none when profiling, which prints where the time went instead. */
async function watched(browser, page, label, work) {
	if (!profiling) return taskLengths(browser, page, work, { top, label });
	await profileTop(page, work, { label });
	return [];
}

async function opening(browser, page, label) {
	let marks;
	await watched(browser, page, label, async () => (marks = await page.evaluate((n) => window.__bench.open(n), parcels)));
	await page.waitForTimeout(100); // long-task entries arrive after their task
	const longest = await page.evaluate(
		({ from, to }) => Math.max(0, ...window.__longTasks.filter((t) => t.start + t.duration >= from && t.start <= to).map((t) => t.duration)),
		{ from: marks.start, to: marks.start + marks.map }
	);
	return { rowsMs: round(marks.rows), madeMs: round(marks.made), styledMs: round(marks.styled), loadedMs: round(marks.loaded), mapDataMs: round(marks.mapData), mapMs: round(marks.map), settledMs: round(marks.settled), longestTaskMs: round(longest), rowsInDocument: marks.rowsInDocument };
}

async function main() {
	const out = fs.mkdtempSync(path.join(os.tmpdir(), 'home-bench-'));
	const [built, standins, roster] = await Promise.all([
		buildPage(out),
		startStandins({ freePorts: true, objectStore: false, tileToken: TILE_TOKEN }),
		startRoster()
	]);
	const site = await serveDirectory(built);
	const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
	// Nothing is replicated: the stores hold what the page put into them.
	const settings = { ...harnessSettings(standins, 'home-bench-password'), businessApiOrigin: roster.origin, documentDbOrigin: 'http://127.0.0.1:9' };
	const figures = [];
	try {
		const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, locale: 'zh-CN' });
		const page = await context.newPage();
		const errors = [];
		page.on('pageerror', (e) => errors.push(e.message));
		await page.addInitScript((s) => (window.__HARNESS_SETTINGS__ = s), settings);
		await page.addInitScript(observeLongTasks);
		await page.addInitScript(idleScript);
		await page.goto(`${site.origin}/index.html`);
		await page.waitForFunction(() => !!window.__bench);
		const seedStart = Date.now();
		const stored = await page.evaluate((n) => window.__bench.seed(n), parcels);
		console.log(`project home benchmark: ${stored} parcels stored in ${Math.round((Date.now() - seedStart) / 1000)} s; ${runs} runs`);

		for (let run = 1; run <= runs; run++) {
			await page.reload();
			await page.waitForFunction(() => !!window.__bench);
			await page.evaluate(() => window.__bench.ready());
			const first = await opening(browser, page, '  opening ');
			await page.getByRole('button', { name: '关闭项目概况' }).click();
			await page.evaluate(() => window.__bench.idle());

			const scrolling = summary(await watched(browser, page, '  list scroll ', () => scrollThrough(page, '.list-area .scroller')));

			await page.evaluate((i) => window.__bench.jumpToParcel(i), 4500);
			const panning = summary(await watched(browser, page, '  map pan ', () => dragPan(page)));

			await page.evaluate((i) => window.__bench.jumpToParcel(i), PICKED);
			const pickedId = await page.evaluate((i) => window.__bench.parcelId(i), PICKED);
			await page.evaluate((id) => window.__bench.watchSelection(id), pickedId);
			let selection;
			const selecting = summary(
				await watched(browser, page, '  selection ', async () => {
					await page.locator(`.list-area .row[data-parcel-id="${pickedId}"] .head-button`).click();
					selection = await page.evaluate(() => window.__selection);
					await page.waitForTimeout(100);
				})
			);

			// A right holder renamed elsewhere: the list follows the stores.
			const renamed = `改名${run}`;
			let follow = 0;
			const following = summary(
				await watched(browser, page, '  change followed ', async () => {
					const from = Date.now();
					await page.evaluate(({ i, name }) => window.__bench.renameHolder(i, name), { i: 1, name: renamed });
					await page.locator(`.list-area .row[data-parcel-id="${await page.evaluate(() => window.__bench.parcelId(1))}"] .name`, { hasText: renamed }).waitFor({ timeout: 120000 });
					follow = Date.now() - from;
					// And the map's reload of the outlines that follows it.
					await page.waitForTimeout(3000);
				})
			);

			const again = await opening(browser, page, '  opening again ');
			const line = {
				run,
				rowsMs: first.rowsMs,
				madeMs: first.madeMs,
				styledMs: first.styledMs,
				loadedMs: first.loadedMs,
				mapDataMs: first.mapDataMs,
				mapMs: first.mapMs,
				settledMs: first.settledMs,
				openLongestMs: first.longestTaskMs,
				rowsInDocument: first.rowsInDocument,
				againRowsMs: again.rowsMs,
				againMapDataMs: again.mapDataMs,
				againMapMs: again.mapMs,
				againLongestMs: again.longestTaskMs,
				scrollLongestMs: scrolling.longest,
				scrollP95Ms: scrolling.p95,
				panLongestMs: panning.longest,
				panP95Ms: panning.p95,
				selectPaintMs: round(selection.painted),
				selectShownMs: round(selection.shown),
				selectLongestMs: selecting.longest,
				changeShownMs: follow,
				changeLongestMs: following.longest
			};
			figures.push(line);
			console.log(JSON.stringify(line));
		}
		if (errors.length) console.log(`page errors: ${errors.join('; ')}`);
		await context.close();
	} finally {
		await browser.close();
		await site.close();
		await roster.close();
		await standins.stop();
		fs.rmSync(out, { recursive: true, force: true });
	}
	console.table(figures);
	const med = (key) => median(figures.map((f) => f[key]));
	console.log(
		`medians over ${figures.length} runs (load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}):\n` +
			`  opened: list rows ${med('rowsMs')} ms, map parcels ${med('mapMs')} ms (all in the map's source at ${med('mapDataMs')} ms), ` +
			`longest task ${med('openLongestMs')} ms (goal: both within 2000 ms); ` +
			`map still after its fly to the project ${med('settledMs')} ms\n` +
			`  opened again: list rows ${med('againRowsMs')} ms, map parcels ${med('againMapMs')} ms (all in the map's source at ${med('againMapDataMs')} ms), ` +
			`longest task ${med('againLongestMs')} ms\n` +
			`  longest task scrolling the list ${med('scrollLongestMs')} ms, panning the map ${med('panLongestMs')} ms (goal: under 100 ms)\n` +
			`  list click to the map: selection painted ${med('selectPaintMs')} ms, highlighted frame drawn ${med('selectShownMs')} ms, longest task ${med('selectLongestMs')} ms (goal: 100 ms)\n` +
			`  a right holder renamed in the store: shown in the list after ${med('changeShownMs')} ms, longest task ${med('changeLongestMs')} ms (goal: under 100 ms)`
	);
}

await main();

// Map benchmark: the program's map component against a bare maplibre-gl page,
// both showing the same project of many parcels (one right holder each) over
// the stand-in tile service, in one headless Chromium (WebGL through
// SwiftShader). Runs alternate between the two pages, each in a fresh page.
//
// The program's side is the map test harness mounting the map component; in
// this build the tenure stores are replaced by an in-memory stand-in that
// answers every finder from an index, so the figures are those of loading the
// outlines onto the map and drawing them (outlines, name badges, the undo
// record of the load), not of reading the encrypted stores.
//
// Measured per run: first render (from creating the map until the map is idle
// with every outline), a pan of eight animated steps at zoom 13 (until idle
// again), and the longest main-thread task (PerformanceObserver "longtask") in
// each phase. Prints medians and the program / reference ratios. One run of
// each page goes first as a warm-up and is not counted.
//
// MAP_BENCH_TASKS=1 lists every main-thread task over 100 ms of each run;
// MAP_BENCH_PROFILE=1 also records a CPU profile of each page (built without
// minifying) and prints the functions sampled in each of those tasks;
// MAP_BENCH_TRACE=1 records a DevTools trace of each run and takes each such
// task apart: time on the CPU, time waiting for the GPU process (and in which
// WebGL call), time off the CPU.
//
// Run from web/:  node tests/bench/mapBench.mjs [runs=5] [parcels=10000]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { chromium } from 'playwright-core';
import { startStandins } from '../../../standins/start.mjs';
import { serveDirectory } from '../browser/mapHarnessServer.mjs';
import { CHROMIUM_ARGS, harnessSettings, TILE_TOKEN } from '../browser/mapTestKit.mjs';
import { profileAnchor, tasksProfile } from './profileTasks.mjs';
import { describeTask, longTasks, TRACE_CATEGORIES } from './map-bench/longTaskTrace.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '..', '..');
const tests = path.join(web, 'tests');
const STORES_DIR = path.join(web, 'src', 'lib', 'tenure', 'stores');
const FAKE_STORES = path.join(here, 'map-bench', 'fakeStores.ts');

const runs = Number(process.argv[2] ?? 5);
const parcels = Number(process.argv[3] ?? 10000);
const CENTRE = [105.03, 32.37];

/** Sends every import of the tenure stores module to the in-memory stand-in. */
const memoryStores = {
	name: 'bench-memory-stores',
	enforce: 'pre',
	resolveId(source, importer) {
		if (!importer || importer === FAKE_STORES) return null;
		const target = source.startsWith('.') ? path.resolve(path.dirname(importer), source) : source.replace(/^\$lib\//, path.join(web, 'src', 'lib') + '/');
		const bare = target.replace(/\/index\.ts$/, '').replace(/\.ts$/, '');
		return bare === STORES_DIR ? FAKE_STORES : null;
	}
};

async function buildPages(outDir) {
	await build({
		root: tests,
		base: './',
		configFile: false,
		logLevel: 'warn',
		plugins: [memoryStores, svelte()],
		resolve: { alias: { $lib: path.join(web, 'src', 'lib') } },
		define: { __TENURIST_SETTINGS__: 'window.__HARNESS_SETTINGS__' },
		build: {
			outDir,
			emptyOutDir: true,
			target: 'chrome102',
			sourcemap: false,
			// Readable names in a profile.
			minify: !process.env.MAP_BENCH_PROFILE,
			chunkSizeWarningLimit: 4096,
			rollupOptions: {
				input: {
					program: path.join(tests, 'browser', 'map-harness', 'index.html'),
					bare: path.join(here, 'map-bench', 'bare.html')
				}
			}
		}
	});
	return outDir;
}

function longTaskObserver() {
	window.__longTasks = [];
	new PerformanceObserver((list) => {
		for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
	}).observe({ type: 'longtask', buffered: true });
}

/** In the page: waits for the next idle of the renderer, forcing a frame so one comes. */
function idleScript() {
	window.__idle = (m) =>
		new Promise((resolve) => {
			m.once('idle', resolve);
			m.triggerRepaint();
		});
	window.__pan = async (m) => {
		const t0 = performance.now();
		performance.mark('map-bench-pan');
		for (let i = 0; i < 8; i++) {
			await new Promise((resolve) => {
				m.once('moveend', resolve);
				m.panBy([350, 200], { duration: 500 });
			});
		}
		await window.__idle(m);
		return { start: t0, end: performance.now() };
	};
}

async function openPage(browser, site, settings, file) {
	const context = await browser.newContext({ viewport: { width: 1000, height: 700 }, locale: 'zh-CN' });
	const page = await context.newPage();
	const errors = [];
	page.on('pageerror', (e) => errors.push(e.message));
	await page.addInitScript((s) => (window.__HARNESS_SETTINGS__ = s), settings);
	await page.addInitScript(longTaskObserver);
	await page.addInitScript(idleScript);
	await page.goto(`${site.origin}/${file}`);
	let profiler = null;
	if (process.env.MAP_BENCH_PROFILE) {
		profiler = await context.newCDPSession(page);
		await profiler.send('Profiler.enable');
		await profiler.send('Profiler.setSamplingInterval', { interval: 250 });
		await profiler.send('Profiler.start');
		await page.evaluate(profileAnchor);
	}
	const close = async () => {
		if (profiler) {
			const { profile } = await profiler.send('Profiler.stop');
			const anchorAt = await page.evaluate(() => window.__anchorAt);
			const tasks = (await page.evaluate(() => window.__longTasks)).filter((t) => t.duration > 100);
			console.log(tasksProfile(profile, { anchorAt, tasks, label: file }));
		}
		await context.close();
	};
	return { page, errors, close, browser };
}

const longestIn = (tasks, { start, end }) =>
	tasks.filter((t) => t.start + t.duration >= start && t.start <= end).reduce((max, t) => Math.max(max, t.duration), 0);

async function measure({ page, browser }, mountAndDraw) {
	const tracing = !!process.env.MAP_BENCH_TRACE;
	if (tracing) await browser.startTracing(page, { categories: [...TRACE_CATEGORIES, 'blink.user_timing'] });
	const load = await page.evaluate(mountAndDraw, { count: parcels, centre: CENTRE });
	const pan = await page.evaluate(() => window.__pan(window.__maplibre));
	await page.waitForTimeout(200); // long-task entries arrive after their task
	if (tracing) {
		const trace = JSON.parse((await browser.stopTracing()).toString());
		const panMark = (trace.traceEvents ?? trace).find((e) => e.name === 'map-bench-pan')?.ts ?? Infinity;
		for (const [phase, range] of [['loading', { to: panMark }], ['panning', { from: panMark }]]) {
			for (const t of longTasks(trace, range)) console.log(`    ${phase}: ${describeTask(t)}`);
		}
	}
	const tasks = await page.evaluate(() => window.__longTasks);
	const badges = await page.evaluate(() => document.querySelectorAll('.parcel-name-marker').length);
	if (process.env.MAP_BENCH_TASKS) {
		console.log('    marks', JSON.stringify(load.marks ?? {}), 'tasks (start after load start, duration):',
			JSON.stringify(tasks.filter((t) => t.duration > 100).map((t) => [Math.round(t.start - load.start), Math.round(t.duration)])));
	}
	return {
		firstRender: load.end - load.start,
		pan: pan.end - pan.start,
		longestLoadTask: longestIn(tasks, load),
		longestPanTask: longestIn(tasks, pan),
		badges
	};
}

async function programRun(browser, site, settings) {
	const opened = await openPage(browser, site, settings, 'browser/map-harness/index.html');
	const { page, errors, close } = opened;
	await page.evaluate((n) => window.__benchStores.prepare(n), parcels);
	const result = await measure(opened, async ({ count, centre }) => {
		const start = performance.now();
		window.__harness.mount({ projectInfo: { _id: 'project_bench', lngLat: centre }, showMapInfoToolbar: true, showControlToolbar: true });
		while (!window.__map) await new Promise((r) => setTimeout(r, 1));
		const mounted = performance.now();
		await window.__map.getParcelData();
		const loaded = performance.now();
		// The outlines go over to the renderer in parts: the map may rest between two.
		// The map spreads them over several sources.
		const held = () => {
			let total = 0;
			for (let i = 0, source; (source = window.__maplibre.getSource(i ? `polygons-${i}` : 'polygons')); i++) total += source.serialize().data.features.length;
			return total;
		};
		do await window.__idle(window.__maplibre);
		while (held() < count);
		return { start, end: performance.now(), marks: { mounted: mounted - start, loaded: loaded - start } };
	});
	await close();
	if (errors.length) throw new Error(`program page: ${errors.join('; ')}`);
	return result;
}

async function bareRun(browser, site, settings) {
	const opened = await openPage(browser, site, settings, 'bench/map-bench/bare.html');
	const { page, errors, close } = opened;
	await page.evaluate((n) => window.__bench.prepare(n), parcels);
	const result = await measure(opened, async () => {
		const start = performance.now();
		await window.__bench.mount();
		return { start, end: performance.now() };
	});
	await close();
	if (errors.length) throw new Error(`bare page: ${errors.join('; ')}`);
	return result;
}

const median = (xs) => {
	const s = [...xs].sort((a, b) => a - b);
	const m = Math.floor(s.length / 2);
	return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (x) => `${Math.round(x)} ms`;
// Other work on the machine lengthens the tasks measured; say how much there was.
const loadAverage = () => `load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores`;

async function main() {
	const out = fs.mkdtempSync(path.join(os.tmpdir(), 'map-bench-'));
	const [built, standins] = await Promise.all([buildPages(out), startStandins({ freePorts: true, objectStore: false, tileToken: TILE_TOKEN })]);
	const site = await serveDirectory(built);
	const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
	const settings = harnessSettings(standins, 'map-bench-password');
	const program = [];
	const bare = [];
	try {
		console.log(`map benchmark: ${parcels} parcels, ${runs} interleaved runs per page; ${loadAverage()}`);
		// The first page in a fresh browser pays alone for creating the software
		// renderer and compiling the shaders both pages share; it is not counted.
		for (const [name, run] of [['program', programRun], ['bare', bareRun]]) {
			const r = await run(browser, site, settings);
			console.log(`  warm-up ${name.padEnd(7)} first render ${ms(r.firstRender)} (not counted)`);
		}
		for (let i = 0; i < runs; i++) {
			// Alternate which page goes first, so neither always meets a warm machine.
			const order = i % 2 ? [['bare', bareRun], ['program', programRun]] : [['program', programRun], ['bare', bareRun]];
			for (const [name, run] of order) {
				const r = await run(browser, site, settings);
				(name === 'program' ? program : bare).push(r);
				console.log(
					`  run ${i + 1} ${name.padEnd(7)} first render ${ms(r.firstRender)}, pan ${ms(r.pan)}, ` +
						`longest task loading ${ms(r.longestLoadTask)}, panning ${ms(r.longestPanTask)}, badges on the page ${r.badges}`
				);
			}
		}
	} finally {
		await browser.close();
		await site.close();
		await standins.stop();
		if (process.env.MAP_BENCH_PROFILE) console.log(`pages kept in ${out}`);
		else fs.rmSync(out, { recursive: true, force: true });
	}
	const row = (label, key) => {
		const p = median(program.map((r) => r[key]));
		const b = median(bare.map((r) => r[key]));
		console.log(`${label.padEnd(28)} program ${ms(p).padStart(9)}   bare ${ms(b).padStart(9)}   ratio ${(p / b).toFixed(2)}x`);
	};
	console.log(`medians (${loadAverage()}):`);
	row('first render', 'firstRender');
	row('pan (8 steps)', 'pan');
	row('longest task while loading', 'longestLoadTask');
	row('longest task while panning', 'longestPanTask');
	const worst = (list, key) => Math.max(...list.map((r) => r[key]));
	console.log(
		`longest main-thread task over all runs: program loading ${ms(worst(program, 'longestLoadTask'))}, panning ${ms(worst(program, 'longestPanTask'))}; ` +
			`bare loading ${ms(worst(bare, 'longestLoadTask'))}, panning ${ms(worst(bare, 'longestPanTask'))}`
	);
}

await main();

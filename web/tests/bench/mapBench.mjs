// Map benchmark: the program's map component against a bare maplibre-gl page,
// both showing the same project of many parcels over the stand-in tile service,
// in one headless Chromium (WebGL through SwiftShader).
//
// The project is dense: parcels about 200 m apart, one right holder each. The
// program's side is the map test harness over the real, encrypted tenure
// stores, filled once per project size; each of its runs is a freshly loaded
// page whose stores are open and have answered a first read (as when a user
// opens a project), and its first render includes reading the project's
// parcels and right holders from them. The bare page is given the outlines in
// memory and draws them as one GeoJSON source, a fill and a border.
//
// Measured per run, both from the user's action:
//  - first render: from mounting the map until it is still with every outline
//    (and, on the program's side, every name) drawn;
//  - panning: eight mouse drags around the first view at zoom 14 (see
//    map-bench/drag.mjs), from the first press until the map is still after
//    the last drag;
//  - the longest main-thread task (PerformanceObserver "longtask") and the
//    count of tasks over 100 ms in each phase.
// Runs alternate between the two pages, each in a fresh page, and which page
// goes first changes every round; one uncounted run of each page per project
// size goes first. Printed: every run, then per figure the median and the
// range of each side and the ratio of the medians, with the load average.
//
// MAP_BENCH_TASKS=1 lists every main-thread task over 100 ms of each run;
// MAP_BENCH_PROFILE=1 also records a CPU profile of each page (built without
// minifying) and prints the functions sampled in each of those tasks;
// MAP_BENCH_TRACE=1 records a DevTools trace of each run and takes each such
// task apart: time on the CPU, time waiting for the GPU process (and in which
// WebGL call), time off the CPU.
//
// Run from web/:
//   node tests/bench/mapBench.mjs [--parcels 1000,10000,50000] [--rounds 5] [--pan-zoom 14]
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
import { dragPan, idleScript } from './map-bench/drag.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '..', '..');
const tests = path.join(web, 'tests');

const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? process.argv[at + 1] : fallback;
};
const sizes = String(arg('parcels', '1000,10000,50000')).split(',').map(Number);
const rounds = Number(arg('rounds', 5));
const panZoom = Number(arg('pan-zoom', 14));
const CENTRE = [105.03, 32.37];
/** A run that takes longer than this has hung. */
const RUN_LIMIT_MS = 10 * 60 * 1000;

async function buildPages(outDir) {
	await build({
		root: tests,
		base: './',
		configFile: false,
		logLevel: 'warn',
		plugins: [svelte()],
		resolve: { alias: { $lib: path.join(web, 'src', 'lib') } },
		define: { __TENURIST_SETTINGS__: 'window.__HARNESS_SETTINGS__' },
		build: {
			outDir,
			emptyOutDir: true,
			target: 'chrome102',
			sourcemap: false,
			// Readable names in a profile.
			minify: !process.env.MAP_BENCH_PROFILE,
			chunkSizeWarningLimit: 8192,
			rollupOptions: {
				input: {
					program: path.join(here, 'map-bench', 'program.html'),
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
	// The tenure stores open at once when a login token is stored.
	localStorage.setItem('token', 'map-bench');
}

/** A fresh page of `file` in `context`; `profiled` unless it only prepares a run. */
async function openPage(context, site, settings, file, { profiled = true } = {}) {
	const page = await context.newPage();
	page.setDefaultTimeout(RUN_LIMIT_MS);
	const errors = [];
	page.on('pageerror', (e) => errors.push(e.message));
	await page.addInitScript((s) => (window.__HARNESS_SETTINGS__ = s), settings);
	await page.addInitScript(longTaskObserver);
	await page.addInitScript(idleScript);
	await page.goto(`${site.origin}/${file}`);
	let profiler = null;
	if (process.env.MAP_BENCH_PROFILE && profiled) {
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
		await page.close();
	};
	return { page, errors, close };
}

const tasksIn = (tasks, { start, end }) => tasks.filter((t) => t.start + t.duration >= start && t.start <= end);
const longest = (tasks) => tasks.reduce((max, t) => Math.max(max, t.duration), 0);

/** First render by `mountAndDraw` (in the page), then the drags at the panning zoom; the figures of one run. */
async function measure(browser, page, mountAndDraw, count) {
	const tracing = !!process.env.MAP_BENCH_TRACE;
	if (tracing) await browser.startTracing(page, { categories: [...TRACE_CATEGORIES, 'blink.user_timing'] });
	const load = await page.evaluate(mountAndDraw, { count, centre: CENTRE });
	await page.evaluate(async (zoom) => {
		window.__maplibre.jumpTo({ zoom });
		await window.__idle(window.__maplibre);
		performance.mark('map-bench-pan');
	}, panZoom);
	const pan = await dragPan(page);
	await page.waitForTimeout(200); // long-task entries arrive after their task
	if (tracing) {
		const trace = JSON.parse((await browser.stopTracing()).toString());
		const panMark = (trace.traceEvents ?? trace).find((e) => e.name === 'map-bench-pan')?.ts ?? Infinity;
		for (const [phase, range] of [['loading', { to: panMark }], ['panning', { from: panMark }]]) {
			for (const t of longTasks(trace, range)) console.log(`    ${phase}: ${describeTask(t)}`);
		}
	}
	const tasks = await page.evaluate(() => window.__longTasks);
	const loadTasks = tasksIn(tasks, load);
	const panTasks = tasksIn(tasks, pan);
	if (process.env.MAP_BENCH_TASKS) {
		const list = (phase, from) => JSON.stringify(phase.filter((t) => t.duration > 100).map((t) => [Math.round(t.start - from), Math.round(t.duration)]));
		console.log(`    marks ${JSON.stringify(load.marks ?? {})}; tasks over 100 ms [ms after the phase's start, duration]: loading ${list(loadTasks, load.start)}, panning ${list(panTasks, pan.start)}`);
	}
	return {
		firstRender: load.end - load.start,
		pan: pan.end - pan.start,
		longestLoadTask: longest(loadTasks),
		longestPanTask: longest(panTasks),
		loadTasksOver100: loadTasks.filter((t) => t.duration > 100).length,
		panTasksOver100: panTasks.filter((t) => t.duration > 100).length,
		drags: pan.drags,
		marks: load.marks
	};
}

/** In the program's page: mounts the map on the project and resolves once every outline and name is drawn. */
async function programMountAndDraw({ count, centre }) {
	const start = performance.now();
	const marks = {};
	const mark = (name) => (marks[name] ??= Math.round(performance.now() - start));
	window.__harness.mount({ projectInfo: { _id: 'project_1700000000000_bench', lngLat: centre }, showMapInfoToolbar: true, showControlToolbar: true });
	while (!window.__map) await new Promise((r) => setTimeout(r, 1));
	const read = window.__map.getParcelData().then(() => mark('read'));
	while (!window.__maplibre) await new Promise((r) => setTimeout(r, 1));
	mark('made');
	const m = window.__maplibre;
	/**
	 * Features the parcels' source holds, whether given whole or as changes: an
	 * outline and a name's point per parcel, handed over together.
	 */
	const held = () => {
		const data = m.getSource('polygons')?._data;
		return data?.geojson?.features?.length ?? data?.updateable?.size ?? 0;
	};
	const outlinesHeld = () => held() / 2;
	// When the style was there, and when the outlines (and with them the names) went over to the renderer.
	const watch = () => {
		if (m.isStyleLoaded()) mark('styled');
		if (outlinesHeld() >= count) mark('outlinesGiven');
		if (!marks.outlinesGiven) requestAnimationFrame(watch);
	};
	watch();
	await read;
	do await window.__idle(m);
	while (outlinesHeld() < count);
	mark('drawn');
	// Name badges that are page elements go on a frame's share at a time: wait until their number rests.
	const badges = () => document.querySelectorAll('.parcel-name-marker').length;
	for (let last = -1, same = 0; same < 3; ) {
		await new Promise((r) => requestAnimationFrame(() => r()));
		const now = badges();
		same = now === last ? same + 1 : 0;
		last = now;
	}
	await window.__idle(m);
	const end = performance.now();
	marks.badges = badges();
	return { start, end, marks };
}

async function programRun(browser, context, site, settings, count) {
	const { page, errors, close } = await openPage(context, site, settings, 'bench/map-bench/program.html');
	await page.evaluate(() => window.__benchStores.ready());
	const result = await measure(browser, page, programMountAndDraw, count);
	await close();
	if (errors.length) throw new Error(`program page: ${errors.join('; ')}`);
	return result;
}

async function bareRun(browser, context, site, settings, count) {
	const { page, errors, close } = await openPage(context, site, settings, 'bench/map-bench/bare.html');
	await page.evaluate((n) => window.__bench.prepare(n), count);
	const result = await measure(
		browser,
		page,
		async () => {
			const start = performance.now();
			await window.__bench.mount();
			return { start, end: performance.now() };
		},
		count
	);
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

/** Fills a context's stores with the project once; later pages of the context find it there. */
async function seed(context, site, settings, count) {
	const { page, errors, close } = await openPage(context, site, settings, 'bench/map-bench/program.html', { profiled: false });
	const from = Date.now();
	const stored = await page.evaluate((n) => window.__benchStores.seed(n), count);
	// Let the stores save what they keep between openings before the page goes.
	await page.evaluate(() => window.__benchStores.ready());
	await page.waitForTimeout(3000);
	await close();
	if (errors.length) throw new Error(`seeding: ${errors.join('; ')}`);
	console.log(`  ${stored} parcels and their right holders stored in ${Math.round((Date.now() - from) / 1000)} s`);
}

async function benchSize(browser, site, settings, count) {
	console.log(`${count} parcels, ${rounds} interleaved rounds, panning at zoom ${panZoom}; ${loadAverage()}`);
	const programContext = await browser.newContext({ viewport: { width: 1000, height: 700 }, locale: 'zh-CN' });
	const bareContext = await browser.newContext({ viewport: { width: 1000, height: 700 }, locale: 'zh-CN' });
	const results = { program: [], bare: [] };
	const runs = {
		program: () => programRun(browser, programContext, site, settings, count),
		bare: () => bareRun(browser, bareContext, site, settings, count)
	};
	try {
		await seed(programContext, site, settings, count);
		// The first page of each kind pays alone for compiling shaders and warming caches; it is not counted.
		for (const name of ['program', 'bare']) {
			const r = await runs[name]();
			console.log(`  warm-up ${name.padEnd(7)} first render ${ms(r.firstRender)}, pan ${ms(r.pan)} (not counted)`);
		}
		for (let i = 0; i < rounds; i++) {
			// Alternate which page goes first, so neither always meets a warm machine.
			for (const name of i % 2 ? ['bare', 'program'] : ['program', 'bare']) {
				const r = await runs[name]();
				results[name].push(r);
				console.log(
					`  round ${i + 1} ${name.padEnd(7)} first render ${ms(r.firstRender)}, pan ${ms(r.pan)} ` +
						`(drags ${r.drags.map((d) => d.still).join(' ')}), longest task loading ${ms(r.longestLoadTask)} ` +
						`(${r.loadTasksOver100} over 100 ms), panning ${ms(r.longestPanTask)} (${r.panTasksOver100} over 100 ms)` +
						(r.marks ? `; ${JSON.stringify(r.marks)}` : '') +
						`; ${loadAverage()}`
				);
			}
		}
	} finally {
		await programContext.close();
		await bareContext.close();
	}
	const figure = (label, key) => {
		const side = (list) => {
			const xs = list.map((r) => r[key]);
			return { median: median(xs), min: Math.min(...xs), max: Math.max(...xs) };
		};
		const p = side(results.program);
		const b = side(results.bare);
		const range = (s) => `${ms(s.median).padStart(9)} (${Math.round(s.min)}-${Math.round(s.max)})`;
		console.log(`  ${label.padEnd(28)} program ${range(p).padEnd(26)} bare ${range(b).padEnd(26)} ratio ${b.median ? (p.median / b.median).toFixed(2) : '-'}x`);
		return p.median;
	};
	console.log(`  ${count} parcels, medians (range) over ${rounds} rounds; ${loadAverage()}`);
	return {
		count,
		firstRender: figure('first render', 'firstRender'),
		pan: figure('pan (8 drags)', 'pan'),
		longestLoad: figure('longest task loading', 'longestLoadTask'),
		longestPan: figure('longest task panning', 'longestPanTask'),
		bareFirstRender: median(results.bare.map((r) => r.firstRender)),
		barePan: median(results.bare.map((r) => r.pan))
	};
}

async function main() {
	const out = fs.mkdtempSync(path.join(os.tmpdir(), 'map-bench-'));
	const [built, standins] = await Promise.all([buildPages(out), startStandins({ freePorts: true, objectStore: false, tileToken: TILE_TOKEN })]);
	const site = await serveDirectory(built);
	const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
	// Nothing is replicated: the stores hold what the benchmark put into them.
	const settings = { ...harnessSettings(standins, 'map-bench-password'), documentDbOrigin: 'http://127.0.0.1:9' };
	const summaries = [];
	try {
		for (const count of sizes) summaries.push(await benchSize(browser, site, settings, count));
	} finally {
		await browser.close();
		await site.close();
		await standins.stop();
		if (process.env.MAP_BENCH_PROFILE) console.log(`pages kept in ${out}`);
		else fs.rmSync(out, { recursive: true, force: true });
	}
	// How the cost grows with the project, against how the bare page's grows.
	for (let i = 1; i < summaries.length; i++) {
		const [a, b] = [summaries[i - 1], summaries[i]];
		const grows = (key, bareKey) => `${(b[key] / a[key]).toFixed(2)}x (bare ${(b[bareKey] / a[bareKey]).toFixed(2)}x)`;
		console.log(`${a.count} -> ${b.count} parcels: first render ${grows('firstRender', 'bareFirstRender')}, pan ${grows('pan', 'barePan')}`);
	}
}

await main();

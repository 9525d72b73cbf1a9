// Parcel list benchmark in headless Chromium (not a test: it prints figures).
//   cd web && node tests/bench/parcelListBench.mjs [--rows 10000] [--runs 3]
// Builds the parcel-list test page, mounts the parcel list and then the
// map-mode list with that many rows made in memory (two right holders each),
// and reports per run: the time from mounting to the first rows on screen, how
// many rows the document holds, and while scrolling through the whole list by
// wheel steps (and once with a row expanded) the main-thread task lengths from
// a performance trace: count, median, 95th percentile and longest.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { buildMapHarness } from '../browser/map-harness/build.mjs';
import { serveDirectory } from '../browser/mapHarnessServer.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const count = arg('rows', 10000);
const runs = arg('runs', 3);
const WHEEL_STEPS = 120;

// Nothing here talks to a service: the rows are made in the page.
const settings = {
	businessApiOrigin: 'http://127.0.0.1:9',
	documentDbOrigin: 'http://127.0.0.1:9',
	objectStorageOrigin: 'http://127.0.0.1:9',
	objectStorageBucket: 'vqz',
	pictureOrigin: 'http://127.0.0.1:9',
	tileOrigin: 'http://127.0.0.1:9',
	officeOrigin: 'http://127.0.0.1:9',
	documentStorePassword: 'bench'
};

const out = fs.mkdtempSync(path.join(os.tmpdir(), 'list-bench-'));
const site = await serveDirectory(await buildMapHarness(out, path.join(here, '..', 'browser', 'list-harness')));
const browser = await chromium.launch({
	executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
	headless: true,
	args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking']
});

/** Main-thread task lengths (ms) of a trace taken around `work`. */
async function taskLengths(page, work) {
	await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
	await work();
	const trace = JSON.parse((await browser.stopTracing()).toString());
	const events = trace.traceEvents ?? trace;
	const names = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
	const main = (e) => names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain';
	const tasks = events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && main(e));
	if (process.env.LIST_BENCH_TASKS) {
		// What the longest tasks spent their time on.
		for (const task of [...tasks].sort((a, b) => b.dur - a.dur).slice(0, 3)) {
			const inner = events
				.filter((e) => e.ph === 'X' && main(e) && e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur && e.dur > 5000)
				.map((e) => `${e.name}${e.args?.data?.functionName ? ':' + e.args.data.functionName : ''}${e.args?.data?.type ? ':' + e.args.data.type : ''} ${(e.dur / 1000).toFixed(1)}`);
			console.log(`task ${(task.dur / 1000).toFixed(1)} ms: ${inner.join(', ')}`);
		}
	}
	return tasks.map((e) => e.dur / 1000);
}

function summary(lengths) {
	const sorted = [...lengths].sort((a, b) => a - b);
	const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0);
	return { tasks: sorted.length, median: +at(0.5).toFixed(2), p95: +at(0.95).toFixed(2), longest: +(sorted.at(-1) ?? 0).toFixed(1) };
}

async function scrollThrough(page, selector) {
	const box = await page.locator(selector).boundingBox();
	await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
	const height = await page.locator(selector).evaluate((s) => s.scrollHeight);
	const step = Math.max(200, Math.ceil(height / WHEEL_STEPS));
	for (let i = 0; i < WHEEL_STEPS; i++) {
		await page.mouse.wheel(0, step);
		await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
	}
	// And a jump back to the top, as dragging the scroll bar does.
	await page.locator(selector).evaluate((s) => (s.scrollTop = 0));
	await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const figures = [];
try {
	for (let run = 0; run < runs; run++) {
		for (const mode of [0, 1]) {
			const context = await browser.newContext({ viewport: { width: 900, height: 900 } });
			const page = await context.newPage();
			await page.addInitScript((s) => (window.__HARNESS_SETTINGS__ = s), settings);
			await page.goto(site.origin + '/index.html');
			await page.waitForFunction(() => !!window.__harness);
			const scroller = '.scroller';
			const first = await page.evaluate(
				({ count, mode }) =>
					new Promise((resolve) => {
						const project = { _id: 'project_bench', plUid: 'lead', dUid: [], sUid: [] };
						const rows = window.__harness.syntheticRows(count, project._id);
						const start = performance.now();
						window.__harness.mount({ project, user: { uid: 'u3', nickname: '李四' }, mode, rows });
						const watch = () => {
							if (document.querySelector(mode === 0 ? '.row[data-parcel-id]' : 'button.line')) {
								requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
							} else requestAnimationFrame(watch);
						};
						watch();
					}),
				{ count, mode }
			);
			const drawn = await page.locator(mode === 0 ? '.row[data-parcel-id]' : 'button.line').count();
			const scrolling = summary(await taskLengths(page, () => scrollThrough(page, scroller)));
			const line = { run: run + 1, list: mode === 0 ? 'parcel list' : 'map-mode list', firstRowsMs: Math.round(first), rowsInDocument: drawn, ...scrolling };
			if (mode === 0) {
				// One row expanded into its read view, then scrolled past.
				await page.locator('.row[data-parcel-id] .head-button').nth(2).click();
				await page.locator('.detail').waitFor();
				const expanded = summary(await taskLengths(page, () => scrollThrough(page, scroller)));
				figures.push(line, { run: run + 1, list: 'parcel list, a row open', firstRowsMs: '', rowsInDocument: '', ...expanded });
			} else figures.push(line);
			await context.close();
		}
	}
	console.table(figures);
	const worst = Math.max(...figures.map((f) => f.longest));
	console.log(`${count} rows: at most ${Math.max(...figures.map((f) => f.rowsInDocument || 0))} rows in the document; longest main-thread task while scrolling ${worst} ms (goal: under 100 ms)`);
} finally {
	await browser.close();
	await site.close();
	fs.rmSync(out, { recursive: true, force: true });
}

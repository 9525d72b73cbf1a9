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
import { scrollThrough, summary, taskLengths as traceTasks } from './traceTasks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const count = arg('rows', 10000);
const runs = arg('runs', 3);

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

const taskLengths = (page, work) => traceTasks(browser, page, work, { top: process.env.LIST_BENCH_TASKS ? 3 : 0 });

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

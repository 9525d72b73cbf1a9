// Runs a benchmark module in headless Chromium, served by Vite from the web
// folder: the module sets `window.runBench(params)`, whose answer is returned
// with the number of cores the page sees.
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import fs from 'node:fs';
import { createServer } from 'vite';
import { chromium } from 'playwright-core';
import { loadDeploymentSettings } from '../scripts/deployment-settings.js';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/**
 * With BENCH_PROFILE=dir, a benchmark step wrapped in `window.benchProfile(name, true)`
 * and `window.benchProfile(name, false)` is recorded by the main thread's sampling
 * profiler into dir/name.cpuprofile (for DevTools), and the functions taking
 * the most time of their own are printed.
 */
async function exposeProfiler(page, dir) {
	const session = await page.context().newCDPSession(page);
	await session.send('Profiler.enable');
	await session.send('Profiler.setSamplingInterval', { interval: 200 });
	await page.exposeFunction('benchProfile', async (name, on) => {
		if (on) return void (await session.send('Profiler.start'));
		const { profile } = await session.send('Profiler.stop');
		fs.mkdirSync(dir, { recursive: true });
		fs.writeFileSync(path.join(dir, `${name}.cpuprofile`), JSON.stringify(profile));
		console.error(`${name}: main thread, most time of their own (ms)`);
		for (const [where, ms] of selfTimes(profile).slice(0, 25)) console.error(`  ${ms.toFixed(0).padStart(7)}  ${where}`);
	});
}

/**
 * A benchmark step wrapped in `window.benchTrace(name, true)` and
 * `window.benchTrace(name, false)` is traced; the second call answers the
 * longest main-thread task of the step by its length and by the time it spent
 * on the CPU, which a busy machine does not stretch.
 */
async function exposeTaskTrace(browser, page) {
	await page.exposeFunction('benchTrace', async (_name, on) => {
		if (on) {
			await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
			return null;
		}
		const trace = JSON.parse((await browser.stopTracing()).toString());
		const events = trace.traceEvents ?? trace;
		const names = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
		const tasks = events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain');
		const longest = (key) => Math.round(tasks.reduce((most, e) => Math.max(most, (e[key] ?? 0) / 1000), 0));
		if (process.env.BENCH_TASKS) {
			// What the longest task on the CPU spent its time on (events over 5 ms).
			const task = [...tasks].sort((a, b) => (b.tdur ?? 0) - (a.tdur ?? 0))[0];
			const main = (e) => names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain';
			const inner = task
				? events.filter((e) => e.ph === 'X' && main(e) && e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur && e.dur > 5000)
				: [];
			console.error(`${_name}: longest task ${((task?.tdur ?? 0) / 1000).toFixed(1)} ms on the CPU:`,
				inner.map((e) => `${e.name}${e.args?.data?.functionName ? ':' + e.args.data.functionName : ''}${e.args?.data?.url ? '@' + e.args.data.url.split('/').pop() + ':' + e.args.data.lineNumber : ''} ${(e.dur / 1000).toFixed(1)}`).join(', '));
		}
		return { longestTaskMs: longest('dur'), longestTaskCpuMs: longest('tdur') };
	});
}

/**
 * `window.benchHeap()` answers the page's JavaScript heap in use (the main
 * thread's, in MB) after a full garbage collection.
 */
async function exposeHeap(page) {
	const session = await page.context().newCDPSession(page);
	await page.exposeFunction('benchHeap', async () => {
		await session.send('HeapProfiler.collectGarbage');
		const { usedSize } = await session.send('Runtime.getHeapUsage');
		return Math.round(usedSize / 1e6);
	});
}

function selfTimes(profile) {
	const byId = new Map(profile.nodes.map((node) => [node.id, node]));
	const ms = new Map();
	for (let i = 0; i < profile.samples.length; i++) {
		const { callFrame: f } = byId.get(profile.samples[i]);
		const where = `${f.functionName || '(anonymous)'} ${f.url.replace(/^.*\/(?=[^/]+$)/, '').replace(/\?.*$/, '')}:${f.lineNumber + 1}`;
		ms.set(where, (ms.get(where) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
	}
	return [...ms].sort((a, b) => b[1] - a[1]);
}

/**
 * Serves the benchmark modules and starts the browser once, for benchmarks
 * that load several pages: `open(module)` loads a module in a fresh page (in
 * a fresh browser context, so with empty storage, unless `context` is given)
 * and gives its `run(params)`, which calls `window.runBench(params)`, and
 * `reload()`, which loads the page again in the same context, as a restart of
 * the program finds what the last run stored.
 */
export async function startBench() {
	const vite = await createServer({
		root: web,
		configFile: false,
		logLevel: 'error',
		server: { host: '127.0.0.1', port: 0, hmr: false, watch: { ignored: ['**/*'] } },
		define: { __TENURIST_SETTINGS__: JSON.stringify(loadDeploymentSettings()) },
		build: { target: 'chrome102' },
		// Pre-bundled up front, so Vite does not reload the page half-way.
		optimizeDeps: {
			include: ['pouchdb-browser', 'transform-pouch', 'pouchdb-selector-core', 'tweetnacl', 'hash-wasm', 'events', 'axios', 'idb']
		},
		resolve: { alias: [{ find: '$lib', replacement: path.join(web, 'src/lib') }] }
	});
	await vite.listen();
	const { port } = vite.httpServer.address();
	const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
	const open = async (module) => {
		const context = await browser.newContext();
		const page = await context.newPage();
		page.on('pageerror', (err) => console.error('page error:', err));
		if (process.env.BENCH_PROFILE) {
			await exposeProfiler(page, process.env.BENCH_PROFILE);
			page.on('console', (message) => console.error('page:', message.text()));
		}
		await exposeTaskTrace(browser, page);
		await exposeHeap(page);
		const url = `http://127.0.0.1:${port}/tests/benchPage.html?module=${encodeURIComponent(module)}`;
		const load = async () => {
			// The first load bundles the dependencies, which takes long on a busy machine.
			await page.goto(url, { waitUntil: 'domcontentloaded', timeout: 300000 });
			await page.waitForFunction(() => 'runBench' in window, null, { timeout: 300000 });
		};
		await load();
		return {
			page,
			run: (params) => page.evaluate((p) => window.runBench(p), params),
			reload: load,
			close: () => context.close()
		};
	};
	return {
		open,
		close: async () => {
			await browser.close();
			await vite.close();
		}
	};
}

/** `module`: the benchmark's path from the web folder, e.g. "/tests/db/bench.ts". */
export async function runBenchPage(module, params) {
	const bench = await startBench();
	try {
		const page = await bench.open(module);
		const results = await page.run(params);
		return { cores: await page.page.evaluate(() => navigator.hardwareConcurrency), ...results };
	} finally {
		await bench.close();
	}
}

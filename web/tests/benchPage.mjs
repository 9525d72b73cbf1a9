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

/** `module`: the benchmark's path from the web folder, e.g. "/tests/db/bench.ts". */
export async function runBenchPage(module, params) {
	const vite = await createServer({
		root: web,
		configFile: false,
		logLevel: 'error',
		server: { host: '127.0.0.1', port: 0, hmr: false, watch: { ignored: ['**/*'] } },
		define: { __TENURIST_SETTINGS__: JSON.stringify(loadDeploymentSettings()) },
		build: { target: 'chrome102' },
		// Pre-bundled up front, so Vite does not reload the page half-way.
		optimizeDeps: {
			include: ['pouchdb-browser', 'transform-pouch', 'pouchdb-selector-core', 'tweetnacl', 'hash-wasm', 'events']
		},
		resolve: { alias: [{ find: '$lib', replacement: path.join(web, 'src/lib') }] }
	});
	await vite.listen();
	const { port } = vite.httpServer.address();
	const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
	try {
		const page = await browser.newPage();
		page.on('pageerror', (err) => console.error('page error:', err));
		if (process.env.BENCH_PROFILE) {
			await exposeProfiler(page, process.env.BENCH_PROFILE);
			page.on('console', (message) => console.error('page:', message.text()));
		}
		// The first load bundles the dependencies, which takes long on a busy machine.
		const url = `http://127.0.0.1:${port}/tests/benchPage.html?module=${encodeURIComponent(module)}`;
		await page.goto(url, { waitUntil: 'domcontentloaded', timeout: 300000 });
		await page.waitForFunction(() => 'runBench' in window, null, { timeout: 300000 });
		const results = await page.evaluate((p) => window.runBench(p), params);
		return { cores: await page.evaluate(() => navigator.hardwareConcurrency), ...results };
	} finally {
		await browser.close();
		await vite.close();
	}
}

// Runs a benchmark module in headless Chromium, served by Vite from the web
// folder: the module sets `window.runBench(params)`, whose answer is returned
// with the number of cores the page sees.
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { createServer } from 'vite';
import { chromium } from 'playwright-core';
import { loadDeploymentSettings } from '../scripts/deployment-settings.js';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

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

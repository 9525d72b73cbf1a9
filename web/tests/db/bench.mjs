// Document-store benchmark in headless Chromium (not a test: it prints figures).
//   cd web && node tests/db/bench.mjs [--docs 10000]
// Starts a document server on loopback seeded for the sync figure, serves the
// stores through Vite, and reports: time until six stores are ready, a first
// and a second find by project over the encrypted parcels, the first sync of
// the server's documents, and the longest main-thread task during each.
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { createServer } from 'vite';
import { chromium } from 'playwright-core';
import { startDocServer } from './docServer.mjs';
import { loadDeploymentSettings } from '../../scripts/deployment-settings.js';

const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? process.argv[at + 1] : fallback;
};
const docs = Number(arg('docs', 10000));
const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const token = 'bench-token';
const syncKind = 'benchsync';

const server = await startDocServer({ token });
const remote = server.db('vqz_' + syncKind);
for (let i = 0; i < docs; i += 1000) {
	await remote.bulkDocs(
		Array.from({ length: Math.min(1000, docs - i) }, (_, k) => ({
			_id: `righter_${1700000000000 + i + k}_s`,
			projectId: `project_${(i + k) % 50}`,
			parcelId: `parcel_${i + k}`,
			name: `权属人${i + k}`,
			phone: '13800000000',
			zjlx: '林权证',
			fj: [{ name: 'a.pdf', size: 1024, type: 'application/pdf', url: 'http://127.0.0.1/a.pdf' }]
		}))
	);
}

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
	await page.goto(`http://127.0.0.1:${port}/tests/db/bench.html`);
	await page.waitForFunction(() => 'runBench' in window, null, { timeout: 120000 });
	const results = await page.evaluate(
		(params) => window.runBench(params),
		{ remoteUrl: server.url, password: '12345678', token, docs, projects: 50, syncKind }
	);
	console.log(JSON.stringify({ docs, cores: (await page.evaluate(() => navigator.hardwareConcurrency)), ...results }, null, 2));
} finally {
	await browser.close();
	await vite.close();
	await server.close();
}

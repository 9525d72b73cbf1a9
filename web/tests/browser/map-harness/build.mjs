// Builds the test-only map page. Deployment settings are read from the window at
// run time, so one build serves stand-ins on any port.
import { build } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
import fs from 'node:fs';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '..', '..', '..');
export const HARNESS_OUT = path.join(web, 'test-results', 'map-harness');

/** Builds the page in `root` (this map page, or another test-only page laid out the same way). */
export async function buildMapHarness(outDir = HARNESS_OUT, root = here) {
	await build({
		root,
		base: './',
		configFile: false,
		logLevel: 'warn',
		plugins: [svelte()],
		resolve: { alias: { $lib: path.join(web, 'src', 'lib') } },
		define: { __TENURIST_SETTINGS__: 'window.__HARNESS_SETTINGS__' },
		build: { outDir, emptyOutDir: true, target: 'chrome102', sourcemap: false }
	});
	return outDir;
}

/** The time of the newest file below `folder` that goes into a page (unit tests do not). */
function newestChange(folder) {
	let newest = 0;
	for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
		if (entry.isFile() && !/\.(test|spec)\.m?[jt]s$/.test(entry.name)) newest = Math.max(newest, fs.statSync(path.join(entry.parentPath ?? entry.path, entry.name)).mtimeMs);
	}
	return newest;
}

/**
 * The folder to serve the page in `root` from: the copy the build made of it
 * beforehand (under TENURIST_TEST_PAGES, which ctest sets) while no source
 * changed since, else a build into `outDir`, so that a test run without
 * building first still tests the sources as they are.
 */
export async function harnessPage(outDir, root = here) {
	const built = process.env.TENURIST_TEST_PAGES && path.join(process.env.TENURIST_TEST_PAGES, path.basename(root), 'index.html');
	if (built && fs.existsSync(built)) {
		const sources = Math.max(newestChange(root), newestChange(path.join(web, 'src', 'lib')));
		if (fs.statSync(built).mtimeMs > sources) return path.dirname(built);
	}
	return buildMapHarness(outDir, root);
}

// node build.mjs [outDir [root]]
if (process.argv[1] === fileURLToPath(import.meta.url)) {
	const [outDir, root] = process.argv.slice(2).map((p) => path.resolve(p));
	await buildMapHarness(outDir, root);
}

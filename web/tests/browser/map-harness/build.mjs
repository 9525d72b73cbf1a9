// Builds the test-only map page. Deployment settings are read from the window at
// run time, so one build serves stand-ins on any port.
import { build } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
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

if (process.argv[1] === fileURLToPath(import.meta.url)) await buildMapHarness();

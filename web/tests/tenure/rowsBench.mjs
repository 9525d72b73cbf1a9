// Benchmark of building a project's tenure rows from the encrypted local
// stores in headless Chromium (not a test: it prints figures).
//   cd web && node tests/tenure/rowsBench.mjs [--parcels 10000] [--righters 15000]
// Fills the five stores in the page with one project (one certificate each for
// two in three right holders, two agreements each for the others), then builds
// the rows twice, once more from documents already read, and once from fresh
// store handles as after a restart, and reports each time with the longest
// main-thread task during it. BENCH_PROFILE=dir records the main thread's CPU
// profile of each build there and prints where the time went.
import { runBenchPage } from '../benchPage.mjs';

const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? Number(process.argv[at + 1]) : fallback;
};

const results = await runBenchPage('/tests/tenure/rowsBench.ts', {
	parcels: arg('parcels', 10000),
	righters: arg('righters', 15000),
	password: '12345678'
});
console.log(JSON.stringify(results, null, 2));

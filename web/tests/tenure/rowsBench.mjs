// Benchmark of the tenure stores on the path a user takes, in headless
// Chromium (not a test: it prints figures).
//   cd web && node tests/tenure/rowsBench.mjs [--parcels 1000,10000,50000] [--rounds 3]
// For each size a document server on loopback holds one project of that many
// parcels, each with one right holder (certificates and agreements as the
// holder's kind asks). Each round, for every size in turn (the order rotating
// between rounds), a fresh browser profile opens the five encrypted tenure
// stores as the page makes them and reports:
//  - sync: their first sync, until all five have caught up;
//  - rows: building the project's rows right after it, as the project home
//    opening then does;
//  - background: the stores' work after that (saving the key index) until done;
//  - heapMB: the page's JavaScript heap after a garbage collection then;
//  - rowsAgain: the rows built once more;
// and then, the page loaded again in the same profile as after a restart, the
// same steps prefixed "restart" (the sync being the catch-up with nothing
// new). Each step gives its time and its longest main-thread task by length
// and by time on the CPU. Last come the medians of each figure per size, with
// the lowest and highest round, and the machine's load average.
// BENCH_PROFILE=dir records the main thread's CPU profile of each step there.
import os from 'node:os';
import { startDocServer } from '../db/docServer.mjs';
import { startBench } from '../benchPage.mjs';
import { projectDocs } from './rowsData.mjs';

const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? process.argv[at + 1] : fallback;
};
const sizes = String(arg('parcels', '1000,10000,50000')).split(',').map(Number);
const rounds = Math.max(1, Number(arg('rounds', 3)));
const token = 'bench-token';
const password = '12345678';

const servers = new Map();
for (const size of sizes) {
	const started = Date.now();
	const server = await startDocServer({ token });
	for (const [kind, docs] of Object.entries(projectDocs(size))) {
		const remote = server.db('vqz_' + kind);
		for (let i = 0; i < docs.length; i += 1000) await remote.bulkDocs(docs.slice(i, i + 1000));
	}
	servers.set(size, server);
	console.error(`${size} parcels on the document server in ${Math.round((Date.now() - started) / 1000)} s`);
}

const median = (xs) => {
	const s = [...xs].sort((a, b) => a - b);
	const m = Math.floor(s.length / 2);
	return s.length % 2 ? s[m] : Math.round((s[m - 1] + s[m]) / 2);
};

const bench = await startBench();
const figures = new Map(sizes.map((size) => [size, []]));
const loads = [];
try {
	for (let round = 0; round < rounds; round++) {
		const order = sizes.map((_, i) => sizes[(i + round) % sizes.length]);
		for (const size of order) {
			loads.push(os.loadavg()[0]);
			const params = { remoteUrl: servers.get(size).url, password, token };
			const page = await bench.open('/tests/tenure/rowsBench.ts');
			try {
				const requests = servers.get(size).requests;
				const before = requests.length;
				const first = await page.run({ ...params, step: 'first' });
				if (process.env.BENCH_REQUESTS) {
					const kinds = {};
					for (const { url } of requests.slice(before)) {
						const what = url.replace(/\?.*$/, '').replace(/^\/[^/]+/, '') + (url.includes('feed=longpoll') ? ' (longpoll)' : '');
						kinds[what] = (kinds[what] ?? 0) + 1;
					}
					console.error(JSON.stringify(kinds));
				}
				await page.reload();
				const restart = await page.run({ ...params, step: 'restart' });
				const line = { round: round + 1, parcels: size, ...first, ...restart };
				figures.get(size).push(line);
				console.log(JSON.stringify(line));
			} finally {
				await page.close();
			}
		}
	}
} finally {
	await bench.close();
	for (const server of servers.values()) await server.close();
}

const summary = {};
for (const [size, lines] of figures) {
	const keys = Object.keys(lines[0]).filter((k) => k !== 'round' && k !== 'parcels');
	summary[size] = Object.fromEntries(
		keys.map((k) => {
			const xs = lines.map((line) => line[k]);
			return [k, `${median(xs)} (${Math.min(...xs)}-${Math.max(...xs)})`];
		})
	);
}
console.log(JSON.stringify({ medians: summary, rounds, loadAverage: `${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}` }, null, 2));

// Document-store benchmark in headless Chromium (not a test: it prints figures).
//   cd web && node tests/db/bench.mjs [--docs 10000] [--projects 50] [--rounds 5]
// Starts a document server on loopback seeded for the sync figure, serves the
// stores through Vite, and reports: time until six stores are ready, a first
// and a second find by project over the encrypted parcels, the first sync of
// the server's documents against plain PouchDB syncing them with the same batch
// size in interleaved rounds (medians, and the median of the rounds' ratios,
// with every round's figures), and the longest main-thread task during each.
import { startDocServer } from './docServer.mjs';
import { runBenchPage } from '../benchPage.mjs';

const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? process.argv[at + 1] : fallback;
};
const docs = Number(arg('docs', 10000));
const rounds = Math.max(1, Number(arg('rounds', 5)));
// With one project, a find reads the whole store, as a project's home does.
const projects = Math.max(1, Number(arg('projects', 50)));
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

try {
	const results = await runBenchPage('/tests/db/bench.ts', { remoteUrl: server.url, password: '12345678', token, docs, projects, syncKind, rounds });
	console.log(JSON.stringify({ docs, projects, rounds, ...results }, null, 2));
} finally {
	await server.close();
}

// Conflict handling benchmark in headless Chromium (not a test: it prints figures).
//   cd web && node tests/db/conflictsBench.mjs [--docs 10000] [--conflicts 100]
// Seeds a document server with that many parcels, some of them in conflict
// (two reviewers' verdicts as two leaves), and reports for a store settling
// parcel conflicts: the first sync with the conflicts looked at as they
// arrive, a second look at every document as if all had changed again, the
// look at the whole store once caught up (as after a restart), and settling
// conflicts held locally; each with its time and longest main-thread task.
// With --reference the same first sync runs with the conflict look switched
// off, so its longest task shows what the replication alone costs.
import { startDocServer } from './docServer.mjs';
import { runBenchPage } from '../benchPage.mjs';

const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? process.argv[at + 1] : fallback;
};
const docs = Number(arg('docs', 10000));
const conflicts = Number(arg('conflicts', 100));
const token = 'bench-token';
const kind = 'benchconflicts';
const check = !process.argv.includes('--reference');

const server = await startDocServer({ token });
const remote = server.db('vqz_' + kind);
const id = (i) => `parcel_${1700000000000 + i}_c`;
for (let i = 0; i < docs; i += 1000) {
	await remote.bulkDocs(
		Array.from({ length: Math.min(1000, docs - i) }, (_, k) => ({
			_id: id(i + k),
			_rev: '1-a',
			projectId: `project_${(i + k) % 50}`,
			jUid: 3,
			jsfwr: '技术员',
			symj: '12.34',
			examineState: 1,
			rejectReason: '',
			updatedAt: 1700000000000
		})),
		{ new_edits: false }
	);
}
// A second leaf on some parcels: one reviewer passed, the other rejected.
const step = Math.max(1, Math.floor(docs / Math.max(1, conflicts)));
const conflicted = [];
for (let i = 0; i < docs && conflicted.length < conflicts; i += step) conflicted.push(i);
for (const [rev, change] of [['2-b', { examineState: 2 }], ['2-c', { examineState: 3, rejectReason: '界址不清' }]]) {
	await remote.bulkDocs(
		conflicted.map((i) => ({
			_id: id(i),
			_rev: rev,
			_revisions: { start: 2, ids: [rev.slice(2), 'a'] },
			projectId: `project_${i % 50}`,
			jUid: 3,
			jsfwr: '技术员',
			symj: '12.34',
			rejectReason: '',
			updatedAt: 1700000000001,
			...change
		})),
		{ new_edits: false }
	);
}

try {
	const results = await runBenchPage('/tests/db/conflictsBench.ts', { remoteUrl: server.url, password: '12345678', token, docs, conflicts: conflicted.length, kind, check });
	const left = (await remote.allDocs({ include_docs: true, conflicts: true })).rows.filter((row) => row.doc?._conflicts);
	if (process.env.BENCH_DEBUG) for (const row of left.slice(0, 5)) console.error(row.id, row.doc._rev, row.doc._conflicts, row.doc.examineState);
	console.log(JSON.stringify({ docs, check, ...results, conflictsLeftOnServer: left.length }, null, 2));
} finally {
	await server.close();
}

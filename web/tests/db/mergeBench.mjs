// Save-time merge benchmark in headless Chromium (not a test: it prints figures).
//   cd web && node tests/db/mergeBench.mjs [--parcels 10000] [--holders 30] [--rounds 5]
// Fills the five encrypted tenure stores with one project of that many
// parcels (one or two right holders each), one of them with `holders` right
// holders, each with a certificate or three agreements and their files. Each
// round another device changes every holder's phone and every certificate's
// and agreement's date, and this user saves an edit of every holder's name
// and every certificate's number and agreement's name begun before that
// (saveParcelDraft: the three-way merge onto the latest stored revisions).
// Prints per round the time to read the latest documents, to plan the merge,
// the whole save with its writes, and the longest main-thread task of the save
// on the CPU and by length (goal: no task over 50 ms), then the
// medians. BENCH_PROFILE=dir profiles each save, BENCH_TASKS=1 prints what the
// longest task spent its time on.
import os from 'node:os';
import { runBenchPage } from '../benchPage.mjs';

const arg = (name, fallback) => {
	const at = process.argv.indexOf(`--${name}`);
	return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const median = (xs) => {
	const s = [...xs].sort((a, b) => a - b);
	const m = Math.floor(s.length / 2);
	return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const params = { parcels: arg('parcels', 10000), holders: arg('holders', 30), rounds: arg('rounds', 5), password: '12345678' };
const results = await runBenchPage('/tests/db/mergeBench.ts', params);
console.table(results.rounds);
const of = (key) => results.rounds.map((r) => r[key]);
const spread = (key) => `median ${+median(of(key)).toFixed(1)}, ${Math.min(...of(key))}-${Math.max(...of(key))}`;
console.log(
	`save-time merge, ${results.holders} holders in a project of ${results.parcels} parcels (${results.storedDocs} documents), ${results.cores} cores, load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}:\n` +
		`  latest documents read ${spread('readMs')} ms; merge planned ${spread('planMs')} ms; whole save (${median(of('writes'))} writes) ${spread('saveMs')} ms\n` +
		`  longest task of the save on the CPU ${spread('saveLongestTaskCpuMs')} ms, by length (0: none over 50 ms) ${spread('saveLongestTaskMs')} ms (goal: under 50 ms)`
);

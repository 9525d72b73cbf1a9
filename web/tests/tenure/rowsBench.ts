// Runs inside the benchmark page of rowsBench.mjs: fills the five encrypted tenure stores
// with one large project and times building its rows, recording the longest
// main-thread task.
import { DocumentDB } from '$lib/frame/db/DocumentDB';
import { loadProjectRows, type TenureStores } from '$lib/tenure/load';
import { stall } from '../longTasks';
import { outline, profile } from '../benchData';

interface Params {
	parcels: number;
	righters: number;
	password: string;
}

const PROJECT = 'project_1700000000000_bench';
const id = (kind: string, i: number) => `${kind}_${1700000000000 + i}_${(i % 36).toString(36)}`;
const KINDS = ['林权证', '不动产权证', '协议'];
const proof = (name: string) => ({ name, url: `http://127.0.0.1:9/vqz/vqz/r/lqzZmcl/${name}` });

/** The project's documents, kind by kind. */
function project(p: Params) {
	const docs: Record<string, Record<string, unknown>[]> = { parcel: [], righter: [], lqz: [], bdcqz: [], protocol: [] };
	for (let i = 0; i < p.parcels; i++) {
		const _id = id('parcel', i);
		docs.parcel.push({ _id, projectId: PROJECT, polygon: outline(i, _id), jUid: 'u1', jsfwr: '技术员', symj: '23.56', examineState: i % 6, rejectReason: '' });
	}
	for (let i = 0; i < p.righters; i++) {
		const parcelId = id('parcel', i % p.parcels);
		const righterId = id('righter', i);
		const zjlx = KINDS[i % 3];
		docs.righter.push({
			_id: righterId, projectId: PROJECT, parcelId, name: `权属人${i}`, phone: '13800000000', zjlx, syrxm: '受益人', skyh: '农行', skzh: '6222', fzbl: '50',
			idCard: { frontIdCard: proof('front.png'), backIdCard: proof('back.png') }, fj: [{ name: 'a.pdf', url: 'u', size: 1024, type: 'application/pdf', date: 1 }]
		});
		const links = { projectId: PROJECT, parcelId, righterId };
		if (zjlx === '林权证') docs.lqz.push({ _id: id('lqz', i), ...links, qzh: `L-${i}`, zdh: 'Z', mj: '12.5', mjdw: '亩', zl: '东山', zzrq: '2030-12-31', zmcl: [proof('证明.png')] });
		else if (zjlx === '不动产权证') docs.bdcqz.push({ _id: id('bdcqz', i), ...links, bdcdydm: `D-${i}`, mj: '3', mjdw: '公顷', gyqk: '单独所有', zmcl: [proof('证明.png')] });
		else {
			docs.protocol.push({ _id: id('protocol', 2 * i), ...links, name: '流转协议', qsrq: '2024-01-01', zzrq: '2034-01-01', zmcl: [proof('协议.pdf')] });
			docs.protocol.push({ _id: id('protocol', 2 * i + 1), ...links, xyMc: '补充协议', xyQsrq: '2025-01-01', xyZzrq: '2035-01-01', xyZmcl: [] });
		}
	}
	return docs;
}

async function run(p: Params) {
	const stamp = Date.now().toString(36);
	const options = { remoteUrl: 'http://127.0.0.1:9/', password: p.password };
	const docs = project(p);
	const databases = Object.fromEntries(Object.keys(docs).map((kind) => [kind, new DocumentDB(`${kind}${stamp}`, options)]));
	for (const [kind, list] of Object.entries(docs)) {
		for (let i = 0; i < list.length; i += 1000) await databases[kind].bulkDocs(list.slice(i, i + 1000));
	}
	const storesOf = (handles: Record<string, DocumentDB>) =>
		Object.fromEntries(
			Object.entries({ parcels: 'parcel', righters: 'righter', lqz: 'lqz', bdcqz: 'bdcqz', protocols: 'protocol' }).map(([name, kind]) => [
				name,
				{ findByProjectId: (projectId: string) => handles[kind].findByProjectId(projectId) }
			])
		) as unknown as TenureStores;
	const stores = storesOf(databases);
	await stall();
	const results: Record<string, number> = Object.fromEntries(Object.entries(docs).map(([kind, list]) => [`${kind}Docs`, list.length]));
	for (const round of ['first', 'second']) {
		await profile(round, true);
		const start = performance.now();
		const rows = await loadProjectRows(stores, PROJECT, { project: { dUid: ['u2'] }, uid: 'u1', firstLoad: true });
		results[`${round}BuildMs`] = Math.round(performance.now() - start);
		await profile(round, false);
		results[`${round}LongestTaskMs`] = await stall();
		results.rows = rows.length;
		results.holders = rows.reduce((n, row) => n + row.quanShuRen.length, 0);
	}
	// Of which: grouping the read documents into rows, with the reads done beforehand.
	const read = Object.fromEntries(
		await Promise.all(Object.entries(stores).map(async ([name, store]) => [name, await store.findByProjectId(PROJECT)]))
	);
	const ready = Object.fromEntries(Object.keys(read).map((name) => [name, { findByProjectId: async () => read[name] }])) as unknown as TenureStores;
	await stall();
	const start = performance.now();
	await loadProjectRows(ready, PROJECT, { project: { dUid: ['u2'] }, uid: 'u1', firstLoad: true });
	results.groupingOnlyMs = Math.round(performance.now() - start);
	results.groupingOnlyLongestTaskMs = await stall();
	// As after a restart: fresh handles, which hold nothing decrypted yet but
	// find the key index the first handles saved.
	await Promise.all(Object.values(databases).map((db) => db.indexSaved()));
	const reopened = Object.fromEntries(Object.keys(docs).map((kind) => [kind, new DocumentDB(`${kind}${stamp}`, options)]));
	await Promise.all(Object.values(reopened).map((db) => db.ready));
	await stall();
	await profile('reopen', true);
	const again = performance.now();
	await loadProjectRows(storesOf(reopened), PROJECT, { project: { dUid: ['u2'] }, uid: 'u1', firstLoad: true });
	results.reopenBuildMs = Math.round(performance.now() - again);
	await profile('reopen', false);
	results.reopenLongestTaskMs = await stall();
	return results;
}

(window as unknown as { runBench: typeof run }).runBench = run;

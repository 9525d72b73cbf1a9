// Runs inside the browser page of bench.mjs: times the document stores the way
// the application uses them and records the longest main-thread stall.
import PouchDB from 'pouchdb-browser';
import { DocumentDB } from '$lib/frame/db/DocumentDB';
import { tokenFetch } from '$lib/frame/db/sync';
import { stall } from '../longTasks';
import { profile } from '../benchData';

interface Params {
	remoteUrl: string;
	password: string;
	token: string;
	docs: number;
	projects: number;
	syncKind: string;
	rounds: number;
}

function parcel(i: number, projects: number) {
	const ring = Array.from({ length: 40 }, (_, k) => [
		118 + (i % 100) / 100 + Math.cos((k / 40) * 2 * Math.PI) / 1000,
		26 + Math.floor(i / 100) / 100 + Math.sin((k / 40) * 2 * Math.PI) / 1000
	]);
	ring.push(ring[0]);
	const _id = `parcel_${1700000000000 + i}_b${(i % 36).toString(36)}`;
	return {
		_id,
		projectId: `project_${i % projects}`,
		polygon: { type: 'Feature', properties: { id: _id, jUid: 'u1' }, geometry: { type: 'Polygon', coordinates: [ring] } },
		jUid: 'u1',
		jsfwr: '技术员',
		symj: '12.34',
		examineState: 0,
		rejectReason: '',
		createdAt: 1700000000000 + i,
		updatedAt: 1700000000000 + i
	};
}

const median = (xs: number[]) => {
	const sorted = [...xs].sort((a, b) => a - b);
	const m = Math.floor(sorted.length / 2);
	return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
};

const time = async <T>(work: () => Promise<T>): Promise<[number, T]> => {
	const start = performance.now();
	const result = await work();
	return [Math.round(performance.now() - start), result];
};

async function run(p: Params) {
	const results: Record<string, number> = {};
	const options = { remoteUrl: p.remoteUrl, password: p.password, getToken: () => p.token };
	const stamp = Date.now().toString(36);
	await stall();

	// Six stores, each with its own salt, as a page opening all of them would.
	const kinds = ['project', 'parcel', 'righter', 'lqz', 'bdcqz', 'protocol'].map((k) => `${k}${stamp}`);
	[results.sixStoresReadyMs] = await time(() => Promise.all(kinds.map((k) => new DocumentDB(k, options).ready)));
	results.sixStoresLongestTaskMs = await stall();

	// Find by project over encrypted parcels, first (nothing decrypted yet) and again
	// (another project, or with one project the same documents again).
	const kind = `parcelfind${stamp}`;
	const writer = new DocumentDB(kind, options);
	for (let i = 0; i < p.docs; i += 500) {
		await writer.bulkDocs(Array.from({ length: Math.min(500, p.docs - i) }, (_, k) => parcel(i + k, p.projects)));
	}
	const reader = new DocumentDB(kind, options);
	await reader.ready;
	await stall();
	const [firstMs, first] = await time(() => reader.findByProjectId(`project_${7 % p.projects}`));
	results.firstFindMs = firstMs;
	results.firstFindMatches = first.length;
	results.firstFindLongestTaskMs = await stall();
	[results.secondFindMs] = await time(() => reader.findByProjectId(`project_${8 % p.projects}`));
	results.secondFindLongestTaskMs = await stall();

	// The saves of the key index that the writes and finds above call for start
	// a few seconds later: they are let finish first, so no sync below pays for
	// another store's work.
	await Promise.all([writer.indexSaved(), reader.indexSaved()]);

	// First sync of a server database into an empty local store, against plain
	// PouchDB pulling the same database with the same batch size (the stores'
	// 500), in rounds, each a pair begun by the other of the two than the last
	// (the one that runs second meets the database work the first leaves
	// behind). Each figure is the median of its rounds, the ratio the median of
	// the pairs' ratios, so a busy moment weighs on both sides of a pair alike.
	const encrypted: number[] = [];
	const plain: number[] = [];
	const synced: DocumentDB[] = [];
	const syncEncrypted = async (round: number) => {
		const local = new DocumentDB(`${p.syncKind}_${stamp}_${round}`, options);
		await local.ready;
		await stall();
		await profile(`encryptedSync${round}`, true);
		const [ms] = await time(() => local.sync(p.syncKind, { live: false, retry: false }));
		await profile(`encryptedSync${round}`, false);
		encrypted.push(ms);
		// Taken before the count below, which reads every document at once.
		results.syncLongestTaskMs = Math.max(results.syncLongestTaskMs ?? 0, await stall());
		synced.push(local);
		// The store saves its key index once caught up: not part of the sync, nor of the plain one.
		await local.indexSaved();
	};
	const syncPlain = async (round: number) => {
		const bare = new PouchDB<Record<string, unknown>>(`plain_${stamp}_${round}`);
		const remote = new PouchDB<Record<string, unknown>>(p.remoteUrl + 'vqz_' + p.syncKind, {
			fetch: tokenFetch(() => p.token) as never
		});
		await stall();
		await profile(`plainSync${round}`, true);
		const [plainMs] = await time(
			() =>
				new Promise<void>((resolve, reject) => {
					const sync = bare.sync(remote, { live: false, retry: false, batch_size: 500 });
					sync.on('complete', () => resolve());
					sync.on('error', (err) => reject(err));
				})
		);
		await profile(`plainSync${round}`, false);
		plain.push(plainMs);
	};
	for (let round = 0; round < p.rounds; round++) {
		if (round % 2 === 0) {
			await syncEncrypted(round);
			await syncPlain(round);
		} else {
			await syncPlain(round);
			await syncEncrypted(round);
		}
	}
	results.firstSyncMs = median(encrypted);
	results.plainSyncMs = median(plain);
	results.firstSyncRatio = Math.round(median(encrypted.map((ms, i) => ms / plain[i])) * 100) / 100;
	results.syncedDocs = (await synced[synced.length - 1].bulkGet()).length;
	results.syncDocsPerSecond = Math.round((results.syncedDocs / results.firstSyncMs) * 1000);
	results.listAllLongestTaskMs = await stall();
	// Every round's figures too, in the order run (encrypted and plain of a round ran back to back).
	const ratios = encrypted.map((ms, i) => Math.round((ms / plain[i]) * 100) / 100);
	return { ...results, encryptedSyncsMs: encrypted, plainSyncsMs: plain, syncRatios: ratios };
}

(window as unknown as { runBench: typeof run }).runBench = run;

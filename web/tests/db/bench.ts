// Runs inside the browser page of bench.mjs: times the document stores the way
// the application uses them and records the longest main-thread stall.
import { DocumentDB } from '$lib/frame/db/DocumentDB';
import { stall } from '../longTasks';

interface Params {
	remoteUrl: string;
	password: string;
	token: string;
	docs: number;
	projects: number;
	syncKind: string;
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

	// Find by project over encrypted parcels, first (nothing decrypted yet) and again.
	const kind = `parcelfind${stamp}`;
	const writer = new DocumentDB(kind, options);
	for (let i = 0; i < p.docs; i += 500) {
		await writer.bulkDocs(Array.from({ length: Math.min(500, p.docs - i) }, (_, k) => parcel(i + k, p.projects)));
	}
	const reader = new DocumentDB(kind, options);
	await reader.ready;
	await stall();
	const [firstMs, first] = await time(() => reader.findByProjectId('project_7'));
	results.firstFindMs = firstMs;
	results.firstFindMatches = first.length;
	results.firstFindLongestTaskMs = await stall();
	[results.secondFindMs] = await time(() => reader.findByProjectId('project_8'));
	results.secondFindLongestTaskMs = await stall();

	// First sync of a server database into an empty local store.
	const syncing = new DocumentDB(p.syncKind, options);
	await syncing.ready;
	await stall();
	[results.firstSyncMs] = await time(() => syncing.sync(p.syncKind, { live: false, retry: false }));
	// Taken before the count below, which reads and copies every document at once.
	results.syncLongestTaskMs = await stall();
	results.syncedDocs = (await syncing.bulkGet()).length;
	results.syncDocsPerSecond = Math.round((results.syncedDocs / results.firstSyncMs) * 1000);
	results.listAllLongestTaskMs = await stall();
	return results;
}

(window as unknown as { runBench: typeof run }).runBench = run;

// Runs inside the benchmark page of parcelsBench.mjs.
import { APP_NAME, DocumentDB } from '$lib/frame/db/DocumentDB';
import { dropSnapshot } from '$lib/frame/db/indexSnapshot';
import { readParcelOutlines } from '$lib/map/parcels';
import { stall } from '../longTasks';
import { heapMB, outline, profile } from '../benchData';

interface Params {
	parcels: number;
	password: string;
}

const PROJECTS = ['project_1700000000000_map', 'project_1700000000001_other'];
const id = (kind: string, i: number) => `${kind}_${1700000000000 + i}_${(i % 36).toString(36)}`;

function documents(parcels: number) {
	const docs: Record<string, Record<string, unknown>[]> = { parcel: [], righter: [], lqz: [] };
	for (let i = 0; i < parcels * PROJECTS.length; i++) {
		const projectId = PROJECTS[i % PROJECTS.length];
		const parcelId = id('parcel', i);
		const righterId = id('righter', i);
		docs.parcel.push({ _id: parcelId, projectId, polygon: outline(i, parcelId), jUid: 'u1', symj: '23.56', examineState: 0 });
		docs.righter.push({ _id: righterId, projectId, parcelId, name: `权属人${i}`, phone: '13800000000', zjlx: '林权证' });
		docs.lqz.push({ _id: id('lqz', i), projectId, parcelId, righterId, qzh: `L-${i}`, mj: '12.5', mjdw: '亩' });
	}
	return docs;
}

async function run(p: Params) {
	const stamp = Date.now().toString(36);
	const options = { remoteUrl: 'http://127.0.0.1:9/', password: p.password };
	const docs = documents(p.parcels);
	const writers = Object.keys(docs).map((kind) => new DocumentDB(`${kind}${stamp}`, options));
	for (const writer of writers) {
		const list = docs[writer.kind.slice(0, -stamp.length)];
		for (let i = 0; i < list.length; i += 1000) await writer.bulkDocs(list.slice(i, i + 1000));
	}
	// The writers save their key index once the page is quiet; let them, so
	// no read below pays for it, and no saved index is found by chance.
	await Promise.all(writers.map((writer) => writer.indexSaved()));
	const results: Record<string, number> = { parcels: p.parcels, storedParcels: docs.parcel.length };
	// The writers keep what they wrote in clear: later heaps are to be read against this one.
	results.filledHeapMB = await heapMB();
	/** Fresh handles of the parcel and right-holder stores, as a page opened after the data arrived has. */
	const open = async () => {
		const parcels = new DocumentDB(`parcel${stamp}`, options);
		const righters = new DocumentDB(`righter${stamp}`, options);
		await Promise.all([parcels.ready, righters.ready]);
		const readers = {
			findParcels: (projectId: string) => parcels.findByProjectId(projectId),
			findProjectRighters: (projectId: string) => righters.findByProjectId(projectId)
		};
		return { readers, saved: () => Promise.all([parcels.indexSaved(), righters.indexSaved()]) };
	};
	const measure = async (round: string, readers: Parameters<typeof readParcelOutlines>[1]) => {
		await stall();
		await profile(round, true);
		const start = performance.now();
		const outlines = await readParcelOutlines(PROJECTS[0], readers);
		results[`${round}LoadMs`] = Math.round(performance.now() - start);
		await profile(round, false);
		results[`${round}LongestTaskMs`] = await stall();
		results.outlines = outlines.length;
		results.labelled = outlines.filter((o) => o.label).length;
		// With every document of the stores read kept in clear.
		results[`${round}HeapMB`] = await heapMB();
	};
	// First: no saved index, so every document is read and decrypted.
	await Promise.all(['parcel', 'righter'].map((kind) => dropSnapshot(`${APP_NAME}${kind}${stamp}`)));
	const cold = await open();
	await measure('first', cold.readers);
	await measure('second', cold.readers);
	// Restart: fresh handles again, once the first ones saved their index.
	await cold.saved();
	await measure('restart', (await open()).readers);
	return results;
}

(window as unknown as { runBench: typeof run }).runBench = run;

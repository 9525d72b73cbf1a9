// Runs inside the benchmark page of parcelsBench.mjs.
import { DocumentDB } from '$lib/frame/db/DocumentDB';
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
	for (const [kind, list] of Object.entries(docs)) {
		const writer = new DocumentDB(`${kind}${stamp}`, options);
		for (let i = 0; i < list.length; i += 1000) await writer.bulkDocs(list.slice(i, i + 1000));
	}
	// Fresh handles, as a page opened after the data arrived has.
	const parcels = new DocumentDB(`parcel${stamp}`, options);
	const righters = new DocumentDB(`righter${stamp}`, options);
	await Promise.all([parcels.ready, righters.ready]);
	const readers = {
		findParcels: (projectId: string) => parcels.findByProjectId(projectId),
		findProjectRighters: (projectId: string) => righters.findByProjectId(projectId)
	};
	const results: Record<string, number> = { parcels: p.parcels, storedParcels: docs.parcel.length };
	await stall();
	for (const round of ['first', 'second']) {
		await profile(round, true);
		const start = performance.now();
		const outlines = await readParcelOutlines(PROJECTS[0], readers);
		results[`${round}LoadMs`] = Math.round(performance.now() - start);
		await profile(round, false);
		results[`${round}LongestTaskMs`] = await stall();
		results.outlines = outlines.length;
		results.labelled = outlines.filter((o) => o.label).length;
		// With every document of the two stores kept in clear.
		results[`${round}HeapMB`] = await heapMB();
	}
	return results;
}

(window as unknown as { runBench: typeof run }).runBench = run;

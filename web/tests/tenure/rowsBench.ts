// Runs inside the benchmark page of rowsBench.mjs: the five tenure stores, as
// the page makes them, catch up with a document server holding one large
// project, and the project's rows are built from them; then, in the same page
// loaded again, as after a restart. Each step gives its time and its longest
// main-thread task, by length and by time on the CPU (which a busy machine
// does not stretch).
import { HolderTenureStore, LinkedTenureStore, ParcelStore, whenTenureStoresSynced, type TenureStore } from '$lib/tenure/stores/tenureStores';
import { parcelConflictRule } from '$lib/tenure/stores/parcelConflicts';
import type { DocumentDBOptions } from '$lib/frame/db/DocumentDB';
import { loadProjectRows, type TenureStores } from '$lib/tenure/load';
import { stall } from '../longTasks';
import { heapMB, profile, traceTasks } from '../benchData';
import { PROJECT } from './rowsData.mjs';

interface Params {
	step: 'first' | 'restart';
	remoteUrl: string;
	password: string;
	token: string;
}

function openStores(p: Params) {
	const options: DocumentDBOptions = { remoteUrl: p.remoteUrl, password: p.password, getToken: () => p.token };
	const stores = {
		parcels: new ParcelStore('parcel', { ...options, conflictRule: parcelConflictRule }, 'now'),
		righters: new LinkedTenureStore('righter', options, 'now'),
		lqz: new HolderTenureStore('lqz', options, 'now'),
		bdcqz: new HolderTenureStore('bdcqz', options, 'now'),
		protocols: new HolderTenureStore('protocol', options, 'now')
	};
	return { stores: stores as unknown as TenureStores, list: Object.values(stores) as TenureStore[] };
}

/** Runs a step, giving its time and longest main-thread task under `name` in `results`. */
async function measured<T>(results: Record<string, number>, name: string, work: () => Promise<T>): Promise<T> {
	await stall();
	await profile(name, true);
	await traceTasks(name, true);
	const start = performance.now();
	const result = await work();
	results[`${name}Ms`] = Math.round(performance.now() - start);
	const trace = await traceTasks(name, false);
	await profile(name, false);
	results[`${name}LongestTaskMs`] = Math.max(await stall(), trace?.longestTaskMs ?? 0);
	results[`${name}LongestTaskCpuMs`] = trace?.longestTaskCpuMs ?? -1;
	return result;
}

const rows = (stores: TenureStores) => loadProjectRows(stores, PROJECT, { project: { dUid: ['u2'] }, uid: 'u1', firstLoad: true });

async function run(p: Params) {
	const results: Record<string, number> = {};
	const prefix = p.step === 'first' ? '' : 'restart';
	const key = (name: string) => (prefix ? prefix + name[0].toUpperCase() + name.slice(1) : name);
	const { stores, list } = openStores(p);
	// The first sync (after a restart: the catch-up with nothing new), then the
	// rows as the project home opened right after it reads them.
	await measured(results, key('sync'), () => whenTenureStoresSynced(list));
	const built = await measured(results, key('rows'), () => rows(stores));
	results.rowCount = built.length;
	results.holders = built.reduce((n, row) => n + row.quanShuRen.length, 0);
	// What the stores do in the background after that (the saved key index), until done.
	await measured(results, key('background'), () => Promise.all(list.map((store) => store.open().indexSaved())));
	// The page's heap then, with the rows and every document kept in clear.
	results[key('heapMB')] = await heapMB();
	await measured(results, key('rowsAgain'), () => rows(stores));
	return results;
}

(window as unknown as { runBench: typeof run }).runBench = run;

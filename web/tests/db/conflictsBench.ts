// Runs inside the browser page of conflictsBench.mjs: times the conflict
// handling of a parcel store and records the longest main-thread stall.
import { DocumentDB } from '$lib/frame/db/DocumentDB';
import { parcelConflictRule } from '$lib/tenure/stores/parcelConflicts';
import { stall } from '../longTasks';
import { profile, traceTasks } from '../benchData';

interface Params {
	remoteUrl: string;
	password: string;
	token: string;
	docs: number;
	conflicts: number;
	kind: string;
	/** False: the same sync with the conflict look switched off, the reference the figures are read against. */
	check: boolean;
}

const time = async (work: () => Promise<unknown>): Promise<number> => {
	const start = performance.now();
	await work();
	return Math.round(performance.now() - start);
};

async function run(p: Params) {
	const results: Record<string, number> = {};
	const options = { remoteUrl: p.remoteUrl, password: p.password, getToken: () => p.token, conflictRule: parcelConflictRule, ownStorage: null };
	const db = new DocumentDB(`${p.kind}_${Date.now().toString(36)}`, options);
	await db.ready;
	if (!p.check) {
		const keeper = db.conflicts as unknown as { arrived: () => Promise<void>; checkAll: () => Promise<void>; idle: () => Promise<void> };
		keeper.arrived = keeper.checkAll = keeper.idle = async () => {};
	}
	await stall();

	// The first sync: every arriving document is looked at, the conflicts settled and sent back.
	await profile('syncWithConflicts', true);
	await traceTasks('syncWithConflicts', true);
	results.firstSyncMs = await time(async () => {
		await db.sync(p.kind, { live: false, retry: false });
		await db.conflicts.idle();
		await db.sync(p.kind, { live: false, retry: false });
	});
	results.firstSyncLongestTaskCpuMs = (await traceTasks('syncWithConflicts', false))?.longestTaskCpuMs ?? -1;
	await profile('syncWithConflicts', false);
	results.firstSyncLongestTaskMs = await stall();
	await db.indexSaved();
	await stall();

	const ids = (await (await db.ready).allDocs({})).rows.map((row) => row.id);
	results.storedDocs = ids.length;

	// Every document looked at again, as if all had changed by replication (no conflict left).
	await profile('arrivedAll', true);
	await traceTasks('arrivedAll', true);
	results.lookAtAllMs = await time(() => db.conflicts.arrived(ids));
	results.lookAtAllLongestTaskCpuMs = (await traceTasks('arrivedAll', false))?.longestTaskCpuMs ?? -1;
	await profile('arrivedAll', false);
	results.lookAtAllLongestTaskMs = await stall();

	// The look at the whole store once caught up, as after a restart.
	await profile('checkAll', true);
	await traceTasks('checkAll', true);
	results.checkAllMs = await time(() => db.conflicts.checkAll());
	results.checkAllLongestTaskCpuMs = (await traceTasks('checkAll', false))?.longestTaskCpuMs ?? -1;
	await profile('checkAll', false);
	results.checkAllLongestTaskMs = await stall();

	// Conflicts held in the store (as a run that ended before settling them leaves them), settled by that look.
	const local = await db.ready;
	const held = ids.slice(0, p.conflicts).map((id, i) => ({
		_id: id,
		_rev: `9-h${i}`,
		_revisions: { start: 9, ids: [`h${i}`, 'x8', 'x7', 'x6', 'x5', 'x4', 'x3', 'x2', 'x1'] },
		projectId: 'project_1',
		examineState: 2,
		updatedAt: 1700000000009
	}));
	await local.bulkDocs(held, { new_edits: false });
	await stall();
	await profile('settleHeld', true);
	await traceTasks('settleHeld', true);
	results.settleHeldMs = await time(() => db.conflicts.checkAll());
	results.settleHeldLongestTaskCpuMs = (await traceTasks('settleHeld', false))?.longestTaskCpuMs ?? -1;
	await profile('settleHeld', false);
	results.settleHeldLongestTaskMs = await stall();
	results.heldConflicts = held.length;

	// What a busy machine alone makes of short tasks: a thousand tasks of 2 ms
	// each, the longest as measured; the figures above are read against it.
	for (let i = 0; i < 1000; i++) {
		await new Promise((resolve) => setTimeout(resolve, 0));
		const until = performance.now() + 2;
		while (performance.now() < until);
	}
	results.noiseFloorLongestTaskMs = await stall();
	await db.sync(p.kind, { live: false, retry: false });
	db.stopSync();
	return results;
}

(window as unknown as { runBench: typeof run }).runBench = run;

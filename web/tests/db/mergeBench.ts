// Runs inside the browser page of mergeBench.mjs: times the save of a parcel
// edit merged onto the latest stored documents (saveParcelDraft) in the real,
// encrypted tenure stores, and records the longest main-thread task.
import { DocumentDB } from '$lib/frame/db/DocumentDB';
import { newRecordId } from '$lib/frame/db/RecordStore';
import { copyData } from '$lib/frame/sameData';
import type { TenureStores } from '$lib/tenure/load';
import { loadParcelRow } from '$lib/tenure/load';
import { planParcelSave, readStoredParcel, saveParcelDraft, type SaveContext } from '$lib/tenure/parcelSave';
import type { ParcelView } from '$lib/tenure/records';
import { stall } from '../longTasks';
import { outline, profile, traceTasks } from '../benchData';

interface Params {
	parcels: number;
	holders: number;
	rounds: number;
	password: string;
}

const PROJECT = 'project_1700000000000_merge';
const KINDS = ['林权证', '不动产权证', '协议'];
const id = (kind: string, i: number) => `${kind}_${1700000000000 + i}_${(i % 36).toString(36)}`;
const proof = (name: string) => ({ name, url: `http://127.0.0.1:9/vqz/vqz/r/zmcl/${name}` });
type Doc = Record<string, unknown>;

/**
 * The project's documents: `parcels` parcels with one or two right holders
 * each, and parcel 0 with `holders` holders, each with a certificate or three
 * agreements and their files.
 */
function documents(parcels: number, holders: number) {
	const docs: Record<string, Doc[]> = { parcel: [], righter: [], lqz: [], bdcqz: [], protocol: [] };
	let holder = 0;
	for (let i = 0; i < parcels; i++) {
		const parcelId = id('parcel', i);
		docs.parcel.push({ _id: parcelId, projectId: PROJECT, polygon: outline(i, parcelId), jUid: 1, jsfwr: '技术员1', symj: '12.34', examineState: 0, rejectReason: '', updatedAt: i });
		for (let h = 0; h < (i === 0 ? holders : 1 + (i % 2)); h++, holder++) {
			const righterId = id('righter', holder);
			const zjlx = KINDS[holder % 3];
			docs.righter.push({
				_id: righterId, projectId: PROJECT, parcelId, name: `权属人${holder}`, phone: '13800000000', zjlx, syrxm: '受益人', skyh: '农行', skzh: '6222', fzbl: '50',
				idCard: { frontIdCard: proof('front.png'), backIdCard: proof('back.png') },
				fj: Array.from({ length: 4 }, (_, f) => ({ name: `附件${f}.pdf`, url: `u${f}`, size: 1024, type: 'application/pdf', date: 1 }))
			});
			const links = { projectId: PROJECT, parcelId, righterId };
			const files = Array.from({ length: 3 }, (_, f) => proof(`证明${f}.png`));
			if (zjlx === '林权证') docs.lqz.push({ _id: id('lqz', holder), ...links, qzh: `L-${holder}`, zdh: 'Z', mj: '12.5', mjdw: '亩', zl: '东山', zzrq: '2030-12-31', zmcl: files });
			else if (zjlx === '不动产权证') docs.bdcqz.push({ _id: id('bdcqz', holder), ...links, bdcdydm: `D-${holder}`, mj: '3', mjdw: '公顷', gyqk: '单独所有', zmcl: files });
			else for (let a = 0; a < 3; a++) docs.protocol.push({ _id: id('protocol', holder * 3 + a), ...links, xyMc: `流转协议${a}`, xyQsrq: '2024-01-01', xyZzrq: '2034-01-01', xyZmcl: files });
		}
	}
	return docs;
}

/** The stores as the project home sees them, over the benchmark's databases (no rights to check here). */
function tenureStores(dbs: Record<string, DocumentDB>): TenureStores {
	const store = (kind: string) => {
		const db = dbs[kind];
		return {
			create: (record: Doc) => db.insert({ ...record, _id: newRecordId(kind), createdAt: Date.now(), updatedAt: Date.now() }),
			singleDoc: (docId: string) => db.get(docId),
			editDoc: (record: Doc) => db.update({ ...record, updatedAt: Date.now() }),
			removeDoc: (record: Doc) => db.remove(record),
			findByProjectId: (projectId: string) => db.findByProjectId(projectId),
			findByParcelId: (parcelId: string) => db.findByParcelId(parcelId),
			findByRighterId: (righterId: string) => db.findByRighterId(righterId)
		};
	};
	return { parcels: store('parcel'), righters: store('righter'), lqz: store('lqz'), bdcqz: store('bdcqz'), protocols: store('protocol') };
}

/** Another device's edit of the parcel: every holder's phone and every certificate's and agreement's date, stored as new revisions. */
async function changedElsewhere(dbs: Record<string, DocumentDB>, row: ParcelView, round: number): Promise<void> {
	for (const holder of row.quanShuRen) {
		const righter = await dbs.righter.get(holder.righterId!);
		await dbs.righter.update({ ...righter, phone: `1390000${String(round).padStart(4, '0')}` });
		for (const kind of ['lqz', 'bdcqz', 'protocol']) {
			for (const doc of await dbs[kind].findByRighterId(holder.righterId!)) {
				const field = kind === 'protocol' ? 'xyZzrq' : kind === 'lqz' ? 'zzrq' : 'gyqk';
				await dbs[kind].update({ ...doc, [field]: `${2040 + round}-01-01` });
			}
		}
	}
}

/** This user's edit of the same parcel: every holder's name and beneficiary, every certificate's number and every agreement's name. */
function editedHere(base: ParcelView, round: number): ParcelView {
	const draft = copyData(base);
	draft.quanShuRen.forEach((holder, h) => {
		holder.name = `改名${round}-${h}`;
		holder.syr = { ...holder.syr, syrXm: `受益人${round}` };
		if (holder.lqz.lqzId) holder.lqz.lqzQzh = `L-${round}-${h}`;
		if (holder.bdc.bdcId) holder.bdc.bdcDydm = `D-${round}-${h}`;
		for (const agreement of holder.xy ?? []) agreement.xyMc = `${agreement.xyMc}（${round}）`;
	});
	return draft;
}

const time = async <T>(work: () => Promise<T>): Promise<[T, number]> => {
	const start = performance.now();
	const result = await work();
	return [result, performance.now() - start];
};

async function run(p: Params) {
	const stamp = Date.now().toString(36);
	const options = { remoteUrl: 'http://127.0.0.1:9/', password: p.password };
	const docs = documents(p.parcels, p.holders);
	const dbs: Record<string, DocumentDB> = {};
	for (const [kind, list] of Object.entries(docs)) {
		dbs[kind] = new DocumentDB(`${kind}${stamp}`, options);
		for (let i = 0; i < list.length; i += 1000) await dbs[kind].bulkDocs(list.slice(i, i + 1000));
	}
	await Promise.all(Object.values(dbs).map((db) => db.indexSaved()));
	const stores = tenureStores(dbs);
	const parcelId = id('parcel', 0);
	const rowOf = async () => (await loadParcelRow(stores, PROJECT, parcelId, { project: null, uid: '1', index: 1 }))!;
	const questions = { chooseConflicts: async () => null, confirmVerdictReset: async () => true };
	const rounds: Record<string, number>[] = [];
	await stall();
	for (let round = 1; round <= p.rounds; round++) {
		const base = await rowOf();
		const draft = editedHere(base, round);
		await changedElsewhere(dbs, base, round);
		await stall();

		// The merge alone: the latest documents read, then the plan made from the three sides.
		const [stored, readMs] = await time(() => readStoredParcel(stores, base, draft));
		const planStart = performance.now();
		const plan = planParcelSave(base, draft, stored, { agreementKeys: 'list' });
		const planMs = performance.now() - planStart;
		if (plan.conflicts.length) throw new Error(`unexpected conflicts: ${plan.conflicts.map((c) => c.label).join(', ')}`);

		// The whole save: read, merge, write.
		await profile(`save${round}`, true);
		await traceTasks(`save${round}`, true);
		const context: SaveContext = { stores, projectId: PROJECT, agreementKeys: 'list', questions, created: new Map() };
		const [result, saveMs] = await time(() => saveParcelDraft(context, base, draft));
		const traced = await traceTasks(`save${round}`, false);
		await profile(`save${round}`, false);
		const longest = await stall();
		if (result.outcome !== 'saved') throw new Error(`save ended ${result.outcome}`);
		// Both sides' changes are stored.
		const after = await rowOf();
		const kept = after.quanShuRen.every((holder, h) => holder.name === draft.quanShuRen[h].name && holder.phone === `1390000${String(round).padStart(4, '0')}`);
		if (!kept) throw new Error('the save lost a change');
		rounds.push({
			readMs: Math.round(readMs),
			planMs: +planMs.toFixed(1),
			saveMs: Math.round(saveMs),
			writes: plan.writes.length + (plan.parcel ? 1 : 0),
			saveLongestTaskMs: longest,
			saveLongestTaskCpuMs: traced?.longestTaskCpuMs ?? -1
		});
	}
	const storedDocs = Object.values(docs).reduce((n, list) => n + list.length, 0);
	return { parcels: p.parcels, holders: p.holders, storedDocs, rounds };
}

(window as unknown as { runBench: typeof run }).runBench = run;

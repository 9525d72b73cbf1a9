// Saving an edited parcel by merging: what the user changed since the edit
// began is written onto the latest stored documents, what others changed
// meanwhile stays, and fields both changed differently are put to the user
// before anything is written.
//
// An edit is a pair of rows: the row as the stores gave it when the edit began
// (`base`) and the row as the user left it (`draft`). Each stored document of
// the parcel (the parcel, every right holder, its certificate or agreements)
// is compared in its stored fields, all three sides reduced alike through the
// row's mappings, so fields the rows do not carry and stored forms the rows
// read differently never count as changes. A document is then written only
// with the fields that differ, onto its latest stored revision.
import { mergeRecords, type FieldChoice, type FieldConflict } from '$lib/frame/db/merge';
import { sameData } from '$lib/frame/sameData';
import type { HolderStore, TenureStores } from './load';
import { BDC, LQZ, storedLabels } from './certificateFields';
import {
	agreementView,
	bdcFieldsFromView,
	buildParcelView,
	buildRighterView,
	EXAMINE_STATES,
	KIND_BDC,
	KIND_LQZ,
	KIND_XY,
	lqzFieldsFromView,
	readAgreement,
	righterFieldsFromView,
	writeAgreement,
	type AgreementKeySet,
	type AgreementView,
	type Doc,
	type ParcelView,
	type RighterView
} from './records';

/** A document write the store refused. */
export class WriteFailure extends Error {}

/** Two saves crossed: the store holds a revision newer than the one just read. */
export class WriteConflict extends Error {}

type StoreKey = keyof TenureStores;

/** A field changed here and elsewhere to different values, with what the user is shown. */
export interface ParcelConflict extends FieldConflict {
	/** Which document: "parcel", "righter:<id>", "lqz:<id>", "bdc:<id>" or "protocol:<id>". */
	doc: string;
	/** What the field is, for the user: the holder, the document and the field. */
	label: string;
}

/** The latest stored documents of an edit's parcel, by id; null where one is no longer stored. */
export interface StoredParcel {
	parcel: Doc | null;
	docs: Map<string, Doc | null>;
}

/** One write of a save. */
export type Write =
	| { op: 'edit'; store: StoreKey; doc: Doc }
	| { op: 'create'; store: StoreKey; doc: Doc; holder?: RighterView; target?: 'lqz' | 'bdc' | AgreementView }
	| { op: 'remove'; store: StoreKey; doc: Doc };

export interface SavePlan {
	/** The parcel is no longer stored (deleted elsewhere). */
	gone: boolean;
	conflicts: ParcelConflict[];
	/** Whether anything of the parcel's content (outline, holders, certificates, agreements) changes. */
	contentChanged: boolean;
	/** The stored review state the save was planned against. */
	storedState: number;
	/** The parcel's own write, separate: it goes first, so a verdict is set back before any content changes. */
	parcel: Doc | null;
	/** Writes of the holders, in order: each holder, then its documents; removals last. */
	writes: Write[];
	/** Holders changed here that were deleted elsewhere: they are stored again. */
	restored: string[];
}

export interface PlanOptions {
	/** The agreement key set of the editing path. */
	agreementKeys: AgreementKeySet;
	/** Decisions on conflicts, by document. */
	choices?: ReadonlyMap<string, readonly FieldChoice[]>;
	/**
	 * Stored fields of documents this edit itself created after it began (a
	 * holder stored so that its files have an owner): their base, since the
	 * base row does not have them.
	 */
	created?: ReadonlyMap<string, Doc>;
}

// ---- labels

const PARCEL_LABELS: Record<string, string> = { polygon: '地块边界', jUid: '技术服务人', jsfwr: '技术服务人', symj: '受益面积' };
const RIGHTER_LABELS: Record<string, string> = {
	name: '姓名',
	phone: '手机号',
	idCard: '身份证',
	zjlx: '证件类型',
	syrxm: '受益人姓名',
	skyh: '收款银行',
	skzh: '收款账号',
	fzbl: '分账比例',
	fj: '其他附件'
};
const LQZ_LABELS = storedLabels(LQZ);
const BDC_LABELS = storedLabels(BDC);
const AGREEMENT_LABELS: Record<string, string> = { name: '协议名称', qsrq: '起始日期', zzrq: '终止日期', zmcl: '证明材料' };

// ---- stored fields of each document, as the rows carry them

export const parcelFieldsFromView = (row: Pick<ParcelView, 'polygon' | 'jUid' | 'jsfwr' | 'symj'>): Doc => ({
	polygon: row.polygon,
	jUid: row.jUid,
	jsfwr: row.jsfwr,
	symj: row.symj
});

const agreementFields = (entry: Doc, set: AgreementKeySet): Doc => {
	const fields = readAgreement(entry, set);
	return { name: fields.name, qsrq: fields.qsrq, zzrq: fields.zzrq, zmcl: fields.zmcl.map((f) => ({ name: f.name, url: f.url })) };
};

/** A stored document read back through the row, so it compares with what the rows give. */
function storedAs(kind: 'parcel' | 'righter' | 'lqz' | 'bdc' | 'protocol', doc: Doc, set: AgreementKeySet): Doc {
	switch (kind) {
		case 'parcel':
			return parcelFieldsFromView(buildParcelView(doc, [], { project: null, uid: '', index: 0 }));
		case 'righter':
			return righterFieldsFromView(buildRighterView(doc, { protocols: [] }));
		case 'lqz':
			return lqzFieldsFromView(buildRighterView({ zjlx: KIND_LQZ }, { lqz: doc, protocols: [] }).lqz);
		case 'bdc':
			return bdcFieldsFromView(buildRighterView({ zjlx: KIND_BDC }, { bdc: doc, protocols: [] }).bdc);
		case 'protocol':
			return agreementFields(agreementView(doc), set);
	}
}

// ---- reading

const isNotFound = (error: unknown) => {
	const e = error as { status?: number; name?: string } | null;
	return e?.status === 404 || e?.name === 'not_found';
};

async function readOrNull(store: { singleDoc(id: string): Promise<Doc> }, id: string): Promise<Doc | null> {
	try {
		return await store.singleDoc(id);
	} catch (error) {
		if (isNotFound(error)) return null;
		throw error;
	}
}

const certificateId = (holder: RighterView, kind: 'lqz' | 'bdc') => {
	const id = kind === 'lqz' ? holder.lqz.lqzId : holder.bdc.bdcId;
	return typeof id === 'string' && id ? id : null;
};

/** The ids of every stored document the two rows name, by store. */
function namedIds(rows: ParcelView[]): Map<string, StoreKey> {
	const ids = new Map<string, StoreKey>();
	for (const row of rows) {
		for (const holder of row.quanShuRen) {
			if (holder.righterId) ids.set(holder.righterId, 'righters');
			const lqz = certificateId(holder, 'lqz');
			if (lqz) ids.set(lqz, 'lqz');
			const bdc = certificateId(holder, 'bdc');
			if (bdc) ids.set(bdc, 'bdcqz');
			for (const agreement of holder.xy ?? []) if (agreement._id) ids.set(agreement._id, 'protocols');
		}
	}
	return ids;
}

/** Reads the latest stored form of every document the edit touches, one by one (by id, so no store is scanned). */
export async function readStoredParcel(stores: TenureStores, base: ParcelView, draft: ParcelView): Promise<StoredParcel> {
	const parcel = await readOrNull(stores.parcels, draft.parcelId);
	const docs = new Map<string, Doc | null>();
	for (const [id, store] of namedIds([base, draft])) docs.set(id, await readOrNull(stores[store], id));
	return { parcel, docs };
}

// ---- planning

const holderLabel = (holder: RighterView, position: number) => `权属人“${holder.name || position + 1}”`;

/** Only the fields that differ, written onto the latest stored document. */
function applyChanged(latest: Doc, record: Doc, changed: readonly string[]): Doc {
	const doc: Doc = { ...latest };
	for (const key of changed) {
		if (record[key] === undefined) delete doc[key];
		else doc[key] = record[key];
	}
	return doc;
}

interface Merged {
	/** The fields to write onto the latest document, or null when nothing changes. */
	changed: string[];
	record: Doc;
	conflicts: FieldConflict[];
}

function merge(base: Doc | null, mine: Doc, theirs: Doc, choices?: readonly FieldChoice[]): Merged {
	const result = mergeRecords(base, mine, theirs, { choices });
	return { changed: result.changed, record: result.record, conflicts: result.conflicts };
}

const stateOf = (doc: Doc | null): number => {
	const state = typeof doc?.examineState === 'number' ? doc.examineState : Number(doc?.examineState);
	return Number.isFinite(state) ? state : 0;
};

/**
 * What saving `draft` over `base` writes, given the latest stored documents.
 * Pure: it reads and writes nothing. Ids of documents still to be created are
 * unknown here; the writes of a holder's documents follow its own.
 */
export function planParcelSave(base: ParcelView, draft: ParcelView, stored: StoredParcel, options: PlanOptions): SavePlan {
	const set = options.agreementKeys;
	const plan: SavePlan = {
		gone: stored.parcel === null,
		conflicts: [],
		contentChanged: false,
		storedState: stateOf(stored.parcel),
		parcel: null,
		writes: [],
		restored: []
	};
	if (!stored.parcel) return plan;

	const conflictsOf = (doc: string, labels: Record<string, string>, prefix: string, found: FieldConflict[]) => {
		for (const c of found) plan.conflicts.push({ ...c, doc, label: prefix + (labels[c.field] ?? c.field) });
	};

	// The parcel's own fields.
	const parcelMerge = merge(parcelFieldsFromView(base), parcelFieldsFromView(draft), storedAs('parcel', stored.parcel, set), options.choices?.get('parcel'));
	conflictsOf('parcel', PARCEL_LABELS, '', parcelMerge.conflicts);
	if (parcelMerge.changed.length) {
		plan.parcel = applyChanged(stored.parcel, parcelMerge.record, parcelMerge.changed);
		plan.contentChanged = true;
	}

	const baseHolders = new Map(base.quanShuRen.filter((h) => h.righterId).map((h) => [h.righterId!, h]));
	const kept = new Set<string>();
	/**
	 * One document: created, merged onto its latest form, or (changed here
	 * but deleted elsewhere) stored again. Returns whether it is written.
	 */
	const document = (
		kind: 'righter' | 'lqz' | 'bdc' | 'protocol',
		store: StoreKey,
		id: string | null,
		baseFields: Doc | null,
		mine: Doc,
		create: () => Write,
		prefix: string,
		labels: Record<string, string>
	): boolean => {
		if (!id) {
			plan.writes.push(create());
			return true;
		}
		const latest = stored.docs.get(id) ?? null;
		const before = baseFields ?? options.created?.get(id) ?? null;
		if (!latest) {
			// Gone elsewhere: what the user changed in it is not dropped.
			if (before && sameData(before, mine)) return false;
			plan.writes.push(create());
			if (kind === 'righter') plan.restored.push(String(mine.name ?? ''));
			return true;
		}
		const key = `${kind}:${id}`;
		const merged = merge(before, mine, storedAs(kind, latest, set), options.choices?.get(key));
		conflictsOf(key, labels, prefix, merged.conflicts);
		if (!merged.changed.length) return false;
		// An agreement keeps the key set it was stored with (and gets the path's own).
		const doc = kind === 'protocol' ? writeAgreement({ ...latest }, readAgreement(merged.record, 'form'), set) : applyChanged(latest, merged.record, merged.changed);
		plan.writes.push({ op: 'edit', store, doc });
		return true;
	};

	draft.quanShuRen.forEach((holder, position) => {
		const id = holder.righterId ?? null;
		const before = id ? (baseHolders.get(id) ?? null) : null;
		if (id) kept.add(id);
		// Named as stored before the edit: the name may be the very field in question.
		const prefix = holderLabel(before ?? holder, position) + '的';
		const righterGone = !!id && stored.docs.get(id) === null;
		const recreate = (h: RighterView): Write => ({ op: 'create', store: 'righters', doc: righterFieldsFromView(h), holder: h });
		const holderWritten = document(
			'righter',
			'righters',
			id,
			before ? righterFieldsFromView(before) : null,
			righterFieldsFromView(holder),
			() => recreate(holder),
			prefix,
			RIGHTER_LABELS
		);
		if (holderWritten) plan.contentChanged = true;
		// A holder stored again gets new documents of its kind: the old ones went with it.
		const fresh = !id || (righterGone && holderWritten);
		if (righterGone && !holderWritten) return;

		if (holder.zjlx === KIND_LQZ || holder.zjlx === KIND_BDC) {
			const lqz = holder.zjlx === KIND_LQZ;
			const kind = lqz ? 'lqz' : 'bdc';
			const certId = fresh ? null : certificateId(holder, kind);
			const beforeCert = before && before.zjlx === holder.zjlx && certId && certificateId(before, kind) === certId ? (lqz ? lqzFieldsFromView(before.lqz) : bdcFieldsFromView(before.bdc)) : null;
			const fields = lqz ? lqzFieldsFromView(holder.lqz) : bdcFieldsFromView(holder.bdc);
			if (
				document(kind, lqz ? 'lqz' : 'bdcqz', certId, beforeCert, fields, () => ({ op: 'create', store: lqz ? 'lqz' : 'bdcqz', doc: fields, holder, target: kind }), `${prefix}${lqz ? '林权证' : '不动产权证'}`, lqz ? LQZ_LABELS : BDC_LABELS)
			)
				plan.contentChanged = true;
		} else if (holder.zjlx === KIND_XY) {
			const baseAgreements = new Map((before?.xy ?? []).filter((a) => a._id).map((a) => [a._id!, a]));
			const keptAgreements = new Set<string>();
			(holder.xy ?? []).forEach((agreement, i) => {
				const agreementId = fresh ? null : (agreement._id ?? null);
				if (agreementId) keptAgreements.add(agreementId);
				const fields = agreementFields(agreement, set);
				const baseAgreement = agreementId ? baseAgreements.get(agreementId) : undefined;
				const create = (): Write => ({ op: 'create', store: 'protocols', doc: writeAgreement({}, readAgreement(fields, 'form'), set), holder, target: agreement });
				if (document('protocol', 'protocols', agreementId, baseAgreement ? agreementFields(baseAgreement, set) : null, fields, create, `${prefix}第${i + 1}份协议的`, AGREEMENT_LABELS))
					plan.contentChanged = true;
			});
			// Agreements taken out here.
			if (!fresh) {
				for (const [agreementId] of baseAgreements) {
					if (keptAgreements.has(agreementId)) continue;
					const latest = stored.docs.get(agreementId);
					if (!latest) continue;
					plan.writes.push({ op: 'remove', store: 'protocols', doc: latest });
					plan.contentChanged = true;
				}
			}
		}
		// A kind changed here: the documents of the former kind go.
		if (before && before.zjlx !== holder.zjlx && !fresh) {
			for (const doc of formerDocuments(before, stored)) plan.writes.push(doc);
			plan.contentChanged = true;
		}
	});

	// Holders taken out here, with their documents.
	for (const [id, holder] of baseHolders) {
		if (kept.has(id)) continue;
		const latest = stored.docs.get(id);
		if (!latest) continue;
		plan.writes.push(...formerDocuments(holder, stored), { op: 'remove', store: 'righters', doc: latest });
		plan.contentChanged = true;
	}
	return plan;
}

/** The stored documents of a holder's kind in the base row: what a change of kind or a removal takes away. */
function formerDocuments(holder: RighterView, stored: StoredParcel): Write[] {
	const removals: Write[] = [];
	const remove = (store: StoreKey, id: string | null | undefined) => {
		const latest = id ? stored.docs.get(id) : null;
		if (latest) removals.push({ op: 'remove', store, doc: latest });
	};
	if (holder.zjlx === KIND_LQZ) remove('lqz', certificateId(holder, 'lqz'));
	else if (holder.zjlx === KIND_BDC) remove('bdcqz', certificateId(holder, 'bdc'));
	else if (holder.zjlx === KIND_XY) for (const agreement of holder.xy ?? []) remove('protocols', agreement._id);
	return removals;
}

/** The review state's text, for the warnings. */
export const stateName = (state: number): string => EXAMINE_STATES[state] ?? EXAMINE_STATES[0];

// ---- writing

/** A store's reply to a write; none is a `WriteFailure` naming what was written. */
export const must = async <T>(reply: Promise<T | undefined>, what: string): Promise<T> => {
	const value = await reply;
	if (value === undefined || value === null) throw new WriteFailure(what);
	return value;
};

/**
 * Writes a plan, one document after another: the parcel first (with its
 * verdict set back when `resetVerdict`), then each holder and its documents.
 * Ids of created documents are put on the draft's holders and agreements at
 * once, and their stored fields into `created`, so a save tried again after a
 * failure updates them instead of creating them twice. A write refused
 * because the document changed since it was read throws `WriteConflict`.
 */
export async function writePlan(
	stores: TenureStores,
	plan: SavePlan,
	draft: ParcelView,
	links: { projectId: string },
	resetVerdict: boolean,
	created: Map<string, Doc>
): Promise<void> {
	const edit = async (store: StoreKey, doc: Doc) => {
		const reply = await stores[store].editDoc(doc);
		if (!reply) throw new WriteConflict(store);
	};
	if (plan.parcel || resetVerdict) {
		const parcel = plan.parcel ?? (await stores.parcels.singleDoc(draft.parcelId));
		if (resetVerdict) parcel.examineState = 0;
		await edit('parcels', parcel);
	}
	for (const write of plan.writes) {
		if (write.op === 'edit') await edit(write.store, write.doc);
		else if (write.op === 'remove') {
			if (!(await stores[write.store].removeDoc(write.doc))) throw new WriteConflict(write.store);
		} else {
			const holder = write.holder;
			const doc: Doc = { projectId: draft.projectId || links.projectId, parcelId: draft.parcelId, ...write.doc };
			if (write.store !== 'righters') doc.righterId = holder?.righterId;
			const id = (await must(stores[write.store].create(doc), write.store)).id;
			created.set(id, write.doc);
			if (write.store === 'righters' && holder) {
				holder.righterId = id;
				// Its documents are created under it next; the former ids named the documents of the holder gone.
				delete holder.lqz.lqzId;
				delete holder.bdc.bdcId;
				for (const agreement of holder.xy ?? []) delete agreement._id;
			} else if (write.target === 'lqz' && holder) holder.lqz.lqzId = id;
			else if (write.target === 'bdc' && holder) holder.bdc.bdcId = id;
			else if (write.target && typeof write.target === 'object') write.target._id = id;
		}
	}
}

/** Removes every document of a holder from the given stores (a kind change of the forms, or a holder deleted). */
export async function removeHolderDocuments(stores: HolderStore[], righterId: string): Promise<void> {
	for (const store of stores) {
		for (const doc of await store.findByRighterId(righterId)) await must(store.removeDoc(doc), '证件');
	}
}

/** Fields of the conflicts the user chose, per document, for `PlanOptions.choices`. */
export function choicesOf(conflicts: readonly ParcelConflict[], take: (conflict: ParcelConflict) => 'mine' | 'theirs', into = new Map<string, FieldChoice[]>()): Map<string, FieldChoice[]> {
	for (const conflict of conflicts) {
		const list = into.get(conflict.doc) ?? [];
		into.set(conflict.doc, [...list.filter((c) => c.field !== conflict.field), { field: conflict.field, theirs: conflict.theirs, take: take(conflict) }]);
	}
	return into;
}

/** The label of a field value for the user: texts as they are, files by name, an outline by its area. */
export function valueText(value: unknown): string {
	if (value === undefined || value === null || value === '') return '（空）';
	if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') return String(value);
	if (Array.isArray(value)) {
		if (value.length === 0) return '（无）';
		return value.map((v) => (v && typeof v === 'object' && 'name' in v ? String((v as { name: unknown }).name) : valueText(v))).join('、');
	}
	const object = value as Record<string, unknown>;
	if (object.type === 'Feature' || 'geometry' in object) return object.geometry ? '已绘制的边界' : '（无边界）';
	if ('frontIdCard' in object || 'backIdCard' in object) {
		const side = (s: unknown) => (s ? '已上传' : '未上传');
		return `人像面${side(object.frontIdCard)}，国徽面${side(object.backIdCard)}`;
	}
	if ('url' in object || 'name' in object) return String(object.name ?? object.url ?? '');
	return JSON.stringify(value);
}


// ---- the whole save

/** What a save asks the user. */
export interface SaveQuestions {
	/** Fields both sides changed: the side to keep of each, in order, or null to write nothing. */
	chooseConflicts(conflicts: readonly ParcelConflict[]): Promise<('mine' | 'theirs')[] | null>;
	/** The parcel has a verdict (`state`) that the save sets back to 待审核: whether to save. */
	confirmVerdictReset(state: number): Promise<boolean>;
}

export type SaveOutcome =
	/** Written. */
	| 'saved'
	/** Nothing to write. */
	| 'unchanged'
	/** The user chose not to write. */
	| 'cancelled'
	/** The parcel is no longer stored. */
	| 'gone';

export interface SaveResult {
	outcome: SaveOutcome;
	/** Names of holders changed here that had been deleted elsewhere and were stored again. */
	restored: string[];
}

export interface SaveContext {
	stores: TenureStores;
	projectId: string;
	agreementKeys: AgreementKeySet;
	questions: SaveQuestions;
	/** Documents created by this edit so far (kept across tries; see `writePlan`). */
	created: Map<string, Doc>;
}

/** How often a save is planned again after the stores moved under it, before it gives up. */
const ROUNDS = 6;

/**
 * Saves an edit by merging it onto the latest stored documents. Conflicts are
 * put to the user first, then, when the change of content sets a verdict
 * back, the user is warned; both are asked again if the stored state moves
 * while they decide. Throws `WriteFailure` or `WriteConflict` (the stores kept
 * changing under the save) when it cannot finish: what was written stays and a
 * second try goes on from there.
 */
export async function saveParcelDraft(context: SaveContext, base: ParcelView, draft: ParcelView): Promise<SaveResult> {
	const choices = new Map<string, FieldChoice[]>();
	let confirmedState: number | null = null;
	let lastConflict: unknown = null;
	for (let round = 0; round < ROUNDS; round++) {
		const stored = await readStoredParcel(context.stores, base, draft);
		const plan = planParcelSave(base, draft, stored, { agreementKeys: context.agreementKeys, choices, created: context.created });
		if (plan.gone) return { outcome: 'gone', restored: [] };
		if (plan.conflicts.length) {
			const taken = await context.questions.chooseConflicts(plan.conflicts);
			if (!taken) return { outcome: 'cancelled', restored: [] };
			choicesOf(plan.conflicts, (c) => taken[plan.conflicts.indexOf(c)] ?? 'theirs', choices);
			// The stores may have moved while the user chose.
			continue;
		}
		const resetVerdict = plan.contentChanged && plan.storedState !== 0;
		if (resetVerdict && confirmedState !== plan.storedState) {
			if (!(await context.questions.confirmVerdictReset(plan.storedState))) return { outcome: 'cancelled', restored: [] };
			confirmedState = plan.storedState;
			continue;
		}
		if (!plan.contentChanged) return { outcome: 'unchanged', restored: [] };
		try {
			await writePlan(context.stores, plan, draft, { projectId: context.projectId }, resetVerdict, context.created);
			return { outcome: 'saved', restored: plan.restored };
		} catch (error) {
			if (!(error instanceof WriteConflict)) throw error;
			lastConflict = error;
		}
	}
	throw lastConflict ?? new WriteConflict('parcel');
}

// Reading a project's tenure records into rows. Every lookup on an encrypted
// store decrypts the whole store, so each kind is read once for the project
// and the documents are grouped in memory, not looked up per parcel and per
// right holder.
import type { StoredDoc, WriteReply } from '$lib/frame/db/DocumentDB';
import type { RecordDoc } from '$lib/frame/db/RecordStore';
import { buildParcelView, buildRighterView, KIND_BDC, KIND_LQZ, KIND_XY, type Doc, type ParcelView, type ProjectRoles } from './records';
import { nextTask } from '$lib/frame/tasks';

export interface TenureStore {
	create(record: RecordDoc): Promise<WriteReply | undefined>;
	singleDoc(id: string): Promise<StoredDoc>;
	editDoc(record: RecordDoc): Promise<WriteReply | undefined>;
	removeDoc(record: RecordDoc): Promise<WriteReply | undefined>;
	findByProjectId(id: string): Promise<StoredDoc[]>;
}
export interface LinkedStore extends TenureStore {
	findByParcelId(id: string): Promise<StoredDoc[]>;
}
export interface HolderStore extends LinkedStore {
	findByRighterId(id: string): Promise<StoredDoc[]>;
}

/** The five tenure stores. */
export interface TenureStores {
	parcels: TenureStore;
	righters: LinkedStore;
	lqz: HolderStore;
	bdcqz: HolderStore;
	protocols: HolderStore;
}

const SLICE = 500;

function groupBy(docs: Doc[], key: string): Map<string, Doc[]> {
	const groups = new Map<string, Doc[]>();
	for (const doc of docs) {
		const id = doc[key];
		if (typeof id !== 'string') continue;
		const group = groups.get(id);
		if (group) group.push(doc);
		else groups.set(id, [doc]);
	}
	return groups;
}

interface HolderDocumentsById {
	lqz: Map<string, Doc[]>;
	bdc: Map<string, Doc[]>;
	protocols: Map<string, Doc[]>;
}

const holderDocuments = (lqz: Doc[], bdcqz: Doc[], protocols: Doc[]): HolderDocumentsById => ({
	lqz: groupBy(lqz, 'righterId'),
	bdc: groupBy(bdcqz, 'righterId'),
	protocols: groupBy(protocols, 'righterId')
});

/** The right holders' rows, each with the documents of its kind (the first certificate, every agreement). */
function holderViews(righters: Doc[], documents: HolderDocumentsById, context: LoadContext) {
	return righters.map((doc) => {
		const id = doc._id as string;
		return buildRighterView(
			doc,
			{
				lqz: doc.zjlx === KIND_LQZ ? documents.lqz.get(id)?.[0] : undefined,
				bdc: doc.zjlx === KIND_BDC ? documents.bdc.get(id)?.[0] : undefined,
				protocols: doc.zjlx === KIND_XY ? (documents.protocols.get(id) ?? []) : []
			},
			{ namePlaceholder: context.firstLoad }
		);
	});
}

export interface LoadContext {
	project: ProjectRoles | null;
	uid: string;
	/** The project home's first load: hidden rows for approvers, "权属人" for empty names. */
	firstLoad?: boolean;
}

/** The rows of a project in store order: parcels, their right holders and those holders' documents. */
export async function loadProjectRows(stores: TenureStores, projectId: string, context: LoadContext): Promise<ParcelView[]> {
	const [parcels, righters, lqz, bdcqz, protocols] = await Promise.all([
		stores.parcels.findByProjectId(projectId),
		stores.righters.findByProjectId(projectId),
		stores.lqz.findByProjectId(projectId),
		stores.bdcqz.findByProjectId(projectId),
		stores.protocols.findByProjectId(projectId)
	]);
	const holdersOf = groupBy(righters, 'parcelId');
	const documents = holderDocuments(lqz, bdcqz, protocols);
	const rows: ParcelView[] = [];
	for (const parcel of parcels) {
		// A large project is built in slices, so the page keeps answering input.
		if (rows.length > 0 && rows.length % SLICE === 0) await nextTask();
		const holders = holderViews(holdersOf.get(parcel._id) ?? [], documents, context);
		rows.push(buildParcelView(parcel, holders, { ...context, index: rows.length + 1 }));
	}
	return rows;
}

/** The documents `loadParcelRow` reads; a parcel's finders go by index, so no store is scanned. */
export interface ParcelRowStores {
	parcels: Pick<TenureStore, 'singleDoc'>;
	righters: Pick<LinkedStore, 'findByParcelId'>;
	lqz: Pick<LinkedStore, 'findByParcelId'>;
	bdcqz: Pick<LinkedStore, 'findByParcelId'>;
	protocols: Pick<LinkedStore, 'findByParcelId'>;
}

/**
 * One parcel's row from the stores as they are now, as `loadProjectRows`
 * builds it; null when the parcel is not stored (or belongs to another
 * project). `index` is the row's number in the list.
 */
export async function loadParcelRow(
	stores: ParcelRowStores,
	projectId: string,
	parcelId: string,
	context: LoadContext & { index: number }
): Promise<ParcelView | null> {
	let parcel: StoredDoc;
	try {
		parcel = await stores.parcels.singleDoc(parcelId);
	} catch (error) {
		const e = error as { status?: number; name?: string };
		if (e?.status === 404 || e?.name === 'not_found') return null;
		throw error;
	}
	if (parcel.projectId !== projectId) return null;
	const [righters, lqz, bdcqz, protocols] = await Promise.all([
		stores.righters.findByParcelId(parcelId),
		stores.lqz.findByParcelId(parcelId),
		stores.bdcqz.findByParcelId(parcelId),
		stores.protocols.findByParcelId(parcelId)
	]);
	return buildParcelView(parcel, holderViews(righters, holderDocuments(lqz, bdcqz, protocols), context), context);
}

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
	const lqzOf = groupBy(lqz, 'righterId');
	const bdcOf = groupBy(bdcqz, 'righterId');
	const protocolsOf = groupBy(protocols, 'righterId');
	const rows: ParcelView[] = [];
	for (const parcel of parcels) {
		// A large project is built in slices, so the page keeps answering input.
		if (rows.length > 0 && rows.length % SLICE === 0) await nextTask();
		const holders = (holdersOf.get(parcel._id) ?? []).map((doc) => {
			const id = doc._id as string;
			return buildRighterView(
				doc,
				{
					lqz: doc.zjlx === KIND_LQZ ? lqzOf.get(id)?.[0] : undefined,
					bdc: doc.zjlx === KIND_BDC ? bdcOf.get(id)?.[0] : undefined,
					protocols: doc.zjlx === KIND_XY ? (protocolsOf.get(id) ?? []) : []
				},
				{ namePlaceholder: context.firstLoad }
			);
		});
		rows.push(buildParcelView(parcel, holders, { ...context, index: rows.length + 1 }));
	}
	return rows;
}

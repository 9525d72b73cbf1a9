// The tenure record stores, one per kind. They open their databases, and start
// replicating, when this module loads with a login token stored, or as soon as
// one is stored. The login page loads it at a start with a stored token (once
// its form is shown) and at login, so changes saved while the document server
// could not be reached go up without their project being opened; a page
// reading the stores right after login finds replication under way, and can
// wait for it with `whenSynced()` / `whenTenureStoresSynced()`.
import type { DocumentDBOptions, StoredDoc } from '$lib/frame/db/DocumentDB';
import { RecordStore, type Opening } from '$lib/frame/db/RecordStore';
import { settleParcelIds } from '$lib/frame/userId';
import { describeTenureNotices } from './conflictNotices';
import { parcelConflictRule } from './parcelConflicts';

type Options = DocumentDBOptions | (() => DocumentDBOptions);

export class TenureStore extends RecordStore {
	constructor(kind: string, options: Options = {}, opening: Opening = 'onUse') {
		super(kind, options, opening);
	}

	findByProjectId(id: string): Promise<StoredDoc[]> {
		return this.open().findByProjectId(id).then((docs) => this.settleReads(docs));
	}
}

export class LinkedTenureStore extends TenureStore {
	findByParcelId(id: string): Promise<StoredDoc[]> {
		return this.open().findByParcelId(id).then((docs) => this.settleReads(docs));
	}
}

export class HolderTenureStore extends LinkedTenureStore {
	findByRighterId(id: string): Promise<StoredDoc[]> {
		return this.open().findByRighterId(id).then((docs) => this.settleReads(docs));
	}
}

/** Parcels name their technician by user id. */
export class ParcelStore extends TenureStore {
	protected override settleRead(doc: StoredDoc): StoredDoc {
		return settleParcelIds(doc);
	}
}

// A parcel's review state is settled by a rule of its own when devices decided at once.
export const ParcelDAO = new ParcelStore('parcel', { conflictRule: parcelConflictRule }, 'withToken');
export const RighterDAO = new LinkedTenureStore('righter', {}, 'withToken');
export const LqzDAO = new HolderTenureStore('lqz', {}, 'withToken');
export const BdcqzDAO = new HolderTenureStore('bdcqz', {}, 'withToken');
export const ProtocolDAO = new HolderTenureStore('protocol', {}, 'withToken');

describeTenureNotices(RighterDAO);

/** The five tenure stores, parcels first. */
export const tenureStores: readonly TenureStore[] = [ParcelDAO, RighterDAO, LqzDAO, BdcqzDAO, ProtocolDAO];

/**
 * Settles once all the given stores (by default the five tenure stores) have
 * caught up with the document server for the first time; rejects with the
 * first store's `SyncError` (its message is for the user) when one cannot.
 */
export function whenTenureStoresSynced(stores: readonly RecordStore[] = tenureStores): Promise<void> {
	return Promise.all(stores.map((store) => store.whenSynced())).then(() => undefined);
}

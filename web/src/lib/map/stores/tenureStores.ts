// The tenure record stores, one per kind. Each opens its database on first use,
// so loading this module costs nothing until a page reads or writes.
import type { DocumentDBOptions, StoredDoc } from '$lib/frame/db/DocumentDB';
import { RecordStore } from '$lib/frame/db/RecordStore';

type Options = DocumentDBOptions | (() => DocumentDBOptions);

export class TenureStore extends RecordStore {
	constructor(kind: string, options: Options = {}) {
		super(kind, options);
	}

	findByProjectId(id: string): Promise<StoredDoc[]> {
		return this.open().findByProjectId(id);
	}
}

export class LinkedTenureStore extends TenureStore {
	findByParcelId(id: string): Promise<StoredDoc[]> {
		return this.open().findByParcelId(id);
	}
}

export class HolderTenureStore extends LinkedTenureStore {
	findByRighterId(id: string): Promise<StoredDoc[]> {
		return this.open().findByRighterId(id);
	}
}

export const ParcelDAO = new TenureStore('parcel');
export const RighterDAO = new LinkedTenureStore('righter');
export const LqzDAO = new HolderTenureStore('lqz');
export const BdcqzDAO = new HolderTenureStore('bdcqz');
export const ProtocolDAO = new HolderTenureStore('protocol');

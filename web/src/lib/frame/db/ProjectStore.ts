import type { DocumentDBOptions, StoredDoc } from './DocumentDB';
import { RecordStore, type Opening } from './RecordStore';

export class ProjectStore extends RecordStore {
	constructor(options: DocumentDBOptions | (() => DocumentDBOptions) = {}, opening: Opening = 'now') {
		super('project', options, opening);
	}

	/** Projects naming the user in any role (creator, leaders or one of the lists). */
	getProjectByUid(uid: string): Promise<StoredDoc[]> {
		return this.open().findByUid(uid);
	}
}

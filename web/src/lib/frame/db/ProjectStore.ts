import type { DocumentDBOptions, StoredDoc } from './DocumentDB';
import { RecordStore } from './RecordStore';

export class ProjectStore extends RecordStore {
	constructor(options: DocumentDBOptions | (() => DocumentDBOptions) = {}, eager = true) {
		super('project', options, eager);
	}

	/** Projects naming the user in any role (creator, leaders or one of the lists). */
	getProjectByUid(uid: string): Promise<StoredDoc[]> {
		return this.open().findByUid(uid);
	}
}

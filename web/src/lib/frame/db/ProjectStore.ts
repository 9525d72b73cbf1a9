import type { DocumentDBOptions, StoredDoc } from './DocumentDB';
import { RecordStore, type Opening } from './RecordStore';
import { namedIn, PROJECT_USER_FIELDS, PROJECT_USER_LISTS, sameUser, settleProjectIds } from '../userId';

/** The project names the user in any role (creator, leaders or one of the lists), in whichever form its ids are. */
export function projectNamesUser(project: Record<string, unknown>, uid: unknown): boolean {
	return (
		PROJECT_USER_FIELDS.some((field) => sameUser(project[field], uid)) ||
		PROJECT_USER_LISTS.some((field) => namedIn(project[field], uid))
	);
}

export class ProjectStore extends RecordStore {
	constructor(options: DocumentDBOptions | (() => DocumentDBOptions) = {}, opening: Opening = 'now') {
		super('project', options, opening);
	}

	protected override settleRead(doc: StoredDoc): StoredDoc {
		return settleProjectIds(doc);
	}

	/**
	 * Projects naming the user in any role. Read through every project and
	 * compared in memory: stored ids are numbers or text, and the database's
	 * own query would compare them by type.
	 */
	async getProjectByUid(uid: unknown): Promise<StoredDoc[]> {
		return (await this.query()).filter((project) => projectNamesUser(project, uid));
	}
}

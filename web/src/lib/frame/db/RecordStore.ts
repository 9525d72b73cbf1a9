// The pattern every record store follows: one document database of its kind,
// opened with live replication, new records named and time-stamped here.
import {
	DocumentDB,
	onTokenStored,
	type DocumentDBOptions,
	type StoredDoc,
	type WriteReply
} from './DocumentDB';
import { storedToken } from './sync';
import { checkRecordWrite } from '../shell/menuRightsGate';

export type RecordDoc = Record<string, unknown> & { _id?: string; _rev?: string };

/** kind + "_" + ms + "_" + up to five base-36 characters. */
export function newRecordId(kind: string, now: number = Date.now(), random: number = Math.random()): string {
	return `${kind}_${now}_${random.toString(36).slice(2, 7)}`;
}

/**
 * When a store opens its database (and starts replicating): at once; as soon
 * as a login token is stored (at once when one already is); or on first use.
 * Opening costs a key derivation, so stores that only a signed-in user needs
 * wait for the token rather than slow the login page.
 */
export type Opening = 'now' | 'withToken' | 'onUse';

type Options = DocumentDBOptions | (() => DocumentDBOptions);

export class RecordStore {
	private database: DocumentDB | null = null;
	private resolved: DocumentDBOptions | null = null;
	private stopWaiting: (() => void) | null = null;

	constructor(
		readonly kind: string,
		private readonly options: Options = {},
		opening: Opening = 'onUse'
	) {
		if (opening === 'now') this.open();
		else if (opening === 'withToken') this.openWithToken();
	}

	/** The store's database, opened (and its replication started) on first call. */
	open(): DocumentDB {
		if (!this.database) {
			this.stopWaiting?.();
			this.database = new DocumentDB(this.kind, this.resolvedOptions());
			void this.database.sync(this.kind, { live: true, retry: true });
		}
		return this.database;
	}

	/** Whether the database is open (and replicating). */
	get isOpen(): boolean {
		return this.database !== null;
	}

	/**
	 * Settles once the store has caught up with the document server for the
	 * first time (opening it if needed); rejects with a `SyncError` whose
	 * message can be shown when the replication attempt under way fails.
	 * See `DocumentDB.whenSynced`.
	 */
	whenSynced(): Promise<void> {
		return this.open().whenSynced();
	}

	/**
	 * Names and time-stamps the given record (replacing any `_id`), then inserts it.
	 * Like every write here, it is refused (a `RightsRefusal`) when the user's rights do not allow it.
	 */
	async create(record: RecordDoc): Promise<WriteReply | undefined> {
		await checkRecordWrite(this.kind, 'create', record);
		record._id = newRecordId(this.kind);
		record.createdAt = Date.now();
		record.updatedAt = Date.now();
		return this.open().insert(record);
	}

	query(): Promise<StoredDoc[]> {
		return this.open().bulkGet().then((docs) => this.settleReads(docs));
	}

	singleDoc(id: string): Promise<StoredDoc> {
		return this.open().get(id).then((doc) => this.settleRead(doc));
	}

	/** The record must carry its current `_rev`; a stale one yields nothing. */
	async editDoc(record: RecordDoc): Promise<WriteReply | undefined> {
		await checkRecordWrite(this.kind, 'edit', record);
		record.updatedAt = Date.now();
		return this.open().update(record);
	}

	async removeDoc(record: RecordDoc): Promise<WriteReply | undefined> {
		await checkRecordWrite(this.kind, 'remove', record);
		return this.open().remove(record);
	}

	/**
	 * Brings a record read from the database into the page's settled form (user
	 * ids, see `userId`), in place. Records of other clients may hold the same
	 * values in another form; every read of a store passes through here.
	 */
	protected settleRead(doc: StoredDoc): StoredDoc {
		return doc;
	}

	protected settleReads(docs: StoredDoc[]): StoredDoc[] {
		for (const doc of docs) this.settleRead(doc);
		return docs;
	}

	private resolvedOptions(): DocumentDBOptions {
		this.resolved ??= typeof this.options === 'function' ? this.options() : this.options;
		return this.resolved;
	}

	private openWithToken(): void {
		const getToken = this.resolvedOptions().getToken ?? storedToken;
		if (getToken()) {
			this.open();
			return;
		}
		const stop = onTokenStored(() => {
			if (getToken()) this.open();
		});
		this.stopWaiting = () => {
			stop();
			this.stopWaiting = null;
		};
	}
}

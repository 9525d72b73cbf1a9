// The pattern every record store follows: one document database of its kind,
// opened with live replication, new records named and time-stamped here.
import { DocumentDB, type DocumentDBOptions, type StoredDoc, type WriteReply } from './DocumentDB';

export type RecordDoc = Record<string, unknown> & { _id?: string; _rev?: string };

/** kind + "_" + ms + "_" + up to five base-36 characters. */
export function newRecordId(kind: string, now: number = Date.now(), random: number = Math.random()): string {
	return `${kind}_${now}_${random.toString(36).slice(2, 7)}`;
}

export class RecordStore {
	private database: DocumentDB | null = null;

	/**
	 * The database opens on first use, or at once with `eager`: opening costs a
	 * key derivation, so a page only pays for the stores it touches.
	 */
	constructor(
		readonly kind: string,
		private readonly options: DocumentDBOptions | (() => DocumentDBOptions) = {},
		eager = false
	) {
		if (eager) this.open();
	}

	/** The store's database, opened (and its replication started) on first call. */
	open(): DocumentDB {
		if (!this.database) {
			const options = typeof this.options === 'function' ? this.options() : this.options;
			this.database = new DocumentDB(this.kind, options);
			void this.database.sync(this.kind, { live: true, retry: true });
		}
		return this.database;
	}

	/** Names and time-stamps the given record (replacing any `_id`), then inserts it. */
	create(record: RecordDoc): Promise<WriteReply | undefined> {
		record._id = newRecordId(this.kind);
		record.createdAt = Date.now();
		record.updatedAt = Date.now();
		return this.open().insert(record);
	}

	query(): Promise<StoredDoc[]> {
		return this.open().bulkGet();
	}

	singleDoc(id: string): Promise<StoredDoc> {
		return this.open().get(id);
	}

	/** The record must carry its current `_rev`; a stale one yields nothing. */
	editDoc(record: RecordDoc): Promise<WriteReply | undefined> {
		record.updatedAt = Date.now();
		return this.open().update(record);
	}

	removeDoc(record: RecordDoc): Promise<WriteReply | undefined> {
		return this.open().remove(record);
	}
}

// The slice of the document database's API that the stores use.
declare namespace PouchDB {
	interface AllDocsRow<T> {
		id: string;
		doc?: T & { _id: string; _rev: string };
	}
	interface Replication<T> {
		cancel(): void;
		on(event: 'complete' | 'error' | 'paused' | 'active' | 'requestError' | 'change', listener: (arg?: unknown) => void): this;
	}
	/** A two-way replication: one replication per direction. */
	interface Sync<T> extends Replication<T> {
		push: Replication<T>;
		pull: Replication<T>;
	}
	interface Database<T = Record<string, unknown>> {
		get(id: string, options?: Record<string, unknown>): Promise<T & { _id: string; _rev: string }>;
		put(doc: T): Promise<{ ok: boolean; id: string; rev: string }>;
		remove(doc: T): Promise<{ ok: boolean; id: string; rev: string }>;
		bulkDocs(docs: T[], options?: Record<string, unknown>): Promise<unknown[]>;
		allDocs(options: Record<string, unknown>): Promise<{ rows: AllDocsRow<T>[] }>;
		info(): Promise<{ update_seq: number | string }>;
		/** A one-off read of the change feed (live feeds are not typed here). */
		changes(options: Record<string, unknown>): Promise<{
			results: { id: string; seq: number | string; deleted?: boolean; doc?: T & { _id: string; _rev: string } }[];
			last_seq: number | string;
		}>;
		sync(remote: Database<T>, options: Record<string, unknown>): Sync<T>;
		transform(handlers: unknown): void;
		/** The database's name and the adapter that keeps it ("idb" for IndexedDB). */
		readonly name: string;
		readonly adapter: string;
	}
	interface Static {
		new <T = Record<string, unknown>>(name: string, options?: Record<string, unknown>): Database<T>;
		plugin(plugin: unknown): Static;
		defaults(options: Record<string, unknown>): Static;
		/** Prefix of the IndexedDB database's name. */
		prefix: string;
	}
}

declare module 'pouchdb-browser' {
	const PouchDB: PouchDB.Static;
	export default PouchDB;
}
declare module 'transform-pouch' {
	const plugin: unknown;
	export default plugin;
}
declare module 'pouchdb-adapter-memory' {
	const plugin: unknown;
	export default plugin;
}

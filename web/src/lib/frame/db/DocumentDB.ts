// One record kind's local encrypted document database, kept in live two-way
// replication with the database of the same name on the document server. This
// file holds reading and writing; the jobs behind them live beside it:
// - lookups through the key index (indexLookups.ts, keyIndex.ts);
// - saving the index for the next start (indexSaving.ts, indexSnapshot.ts);
// - settling this handle's writes into the index (writeSettling.ts, writeLedger.ts);
// - the sync lifecycle (syncLifecycle.ts), and the conflicts it brings (conflicts.ts).
//
// Login integration: see `restartSync` (syncLifecycle.ts).
//
// Waiting for data: `whenSynced()` settles once the database has caught up with
// the document server for the first time, or rejects with a `SyncError` whose
// message can be shown to the user when the attempt under way fails.
import PouchDB from 'pouchdb-browser';
import PouchTransform from 'transform-pouch';
import { massageSelector, rowFilter } from 'pouchdb-selector-core';
import { settings } from '$lib/frame/settings';
import { dbLog } from './log';
import { DEFAULT_KEY_PARAMS, type KeyParams } from './cipher';
import { cipherService, type CipherService } from './cipherService';
import { setUpEncryption } from './encryption';
import { readRevisionTrees, scanBranchedTrees } from './idbReader';
import type { IndexedKey } from './keyIndex';
import { storedToken, type TokenSource } from './sync';
import { ConflictKeeper, fieldwiseRule, type ConflictRule, type Doc as PlainDoc } from './conflicts';
import { OwnWrites, pageStorage, type KeyValueStorage } from './ownWrites';
import { leavesOf, type RevTree } from './revisions';
import { syncHub, type SyncHub } from './syncStatus';
import { IndexLookups, type Pouch, type Scanner, type StoredDoc } from './indexLookups';
import { IndexSaver } from './indexSaving';
import { WriteSettler } from './writeSettling';
import { Replication, type SyncOptions } from './syncLifecycle';
import { reading } from './quiet';

export { onTokenStored, restartSync, SyncError, SYNC_FAILED_TEXT, SYNC_NO_TOKEN_TEXT, type SyncOptions } from './syncLifecycle';
export type { StoredDoc } from './indexLookups';

PouchDB.plugin(PouchTransform);

export const APP_NAME = 'vqz_';

export type Selector = Record<string, unknown>;
export interface WriteReply {
	ok: boolean;
	id: string;
	rev: string;
}

export interface DocumentDBOptions {
	/** Document server base address ending in "/". */
	remoteUrl?: string;
	password?: string;
	/** PouchDB adapter; the browser's IndexedDB one by default. */
	adapter?: string;
	getToken?: TokenSource;
	cipher?: CipherService;
	/** Key parameters for a store that has none yet. */
	keyParams?: KeyParams;
	/** Fetch used by replication (the page's fetch by default). */
	fetch?: typeof fetch;
	/** Retry delay after a failed replication, given the previous delay. */
	backOff?: (previous: number) => number;
	/** How long a save of the key index waits after the change calling for it (tests). */
	indexSaveDelayMs?: number;
	/** How replication conflicts of this kind are settled (field by field by default). */
	conflictRule?: ConflictRule;
	/** Where this device's own writes are kept across restarts (the page's local storage by default). */
	ownStorage?: KeyValueStorage | null;
	/** Where the sync state and conflict notices go (the page's hub by default). */
	syncHub?: SyncHub;
}

const withSlash = (url: string) => (url.endsWith('/') ? url : url + '/');

// Decrypted documents are parsed afresh for every read (see DocumentCipher), so
// each caller owns what it receives and nothing is cloned here.

export class DocumentDB {
	readonly name: string;
	readonly remoteUrl: string;
	/** Settles once the encryption is in place; every operation waits for it. */
	readonly ready: Promise<Pouch>;
	/** Stored (encrypted) forms for scans, read beside the cipher: never written through. */
	private readonly scanner: Promise<Scanner>;
	private readonly lookups: IndexLookups;
	private readonly saver: IndexSaver;
	private readonly settler: WriteSettler;
	private readonly replication: Replication;
	/** What this device wrote: unsent changes and own revisions (see OwnWrites). */
	readonly own: OwnWrites;
	/** Settles replication conflicts as they arrive (see ConflictKeeper). */
	readonly conflicts: ConflictKeeper;

	constructor(
		readonly kind: string,
		private readonly options: DocumentDBOptions = {}
	) {
		this.name = APP_NAME + kind;
		this.remoteUrl = withSlash(options.remoteUrl ?? settings.documentDbOrigin);
		dbLog.info('远程数据库链接:', this.remoteUrl + this.name);
		const local = new PouchDB<Record<string, unknown>>(
			this.name,
			options.adapter ? { adapter: options.adapter } : {}
		);
		const cipher = setUpEncryption(
			local as never,
			options.password ?? settings.documentStorePassword,
			options.cipher ?? cipherService(),
			options.keyParams ?? DEFAULT_KEY_PARAMS
		);
		this.ready = cipher.then(() => local);
		this.scanner = cipher.then(async (c) => {
			const stored = new PouchDB<Record<string, unknown>>(this.name, options.adapter ? { adapter: options.adapter } : {});
			if (stored.adapter === 'idb') {
				this.settler.watch(local, c);
				// An empty database is indexed as it stands; from here on its writes keep the index current.
				if ((await stored.info()).update_seq === 0 && this.lookups.seq === 0) this.settler.start(0);
			}
			return { stored, cipher: c };
		});
		this.scanner.catch(() => undefined);
		this.lookups = new IndexLookups(this.scanner, {
			settleWrites: () => {
				this.settler.settleHeldBack();
				return this.settler.done;
			},
			ledgerRunning: () => this.settler.ledger !== null,
			dropLedger: () => void (this.settler.ledger = null),
			startLedger: (seq) => this.settler.start(seq),
			restore: (stored, c) => this.saver.restore(stored, c),
			done: () => this.saver.schedule()
		});
		this.saver = new IndexSaver(this.name, this.lookups, this.scanner, {
			firstSyncUnderWay: () => this.replication.firstSyncUnderWay,
			writesSettled: () => this.settler.done,
			delayMs: options.indexSaveDelayMs
		});
		this.settler = new WriteSettler(this.lookups, this.scanner, {
			heldBack: () => this.replication.firstSyncUnderWay,
			settled: () => this.saver.schedule()
		});
		this.own = new OwnWrites('vqz_own_writes:' + this.name, options.ownStorage === undefined ? pageStorage() : options.ownStorage);
		this.conflicts = new ConflictKeeper(
			{
				kind,
				trees: (ids) => this.revisionTrees(ids),
				scanBranched: (visit) => this.scanBranched(visit),
				bodies: (id, revs) => this.bodies(id, revs),
				writeSettled: async (docs) => {
					const db = await this.ready;
					return this.tracked(docs, () => db.bulkDocs(docs), false);
				}
			},
			options.conflictRule ?? fieldwiseRule,
			this.own,
			{
				settled: (at) => this.hub.settled(at),
				lost: (change) => void this.hub.lost(change),
				error: (message, error) => dbLog.error(message, error)
			}
		);
		this.replication = new Replication({
			local: this.ready,
			remoteOf: (kind) => this.remoteUrl + APP_NAME + kind,
			getToken: options.getToken ?? storedToken,
			fetch: options.fetch,
			backOff: options.backOff,
			own: this.own,
			conflicts: this.conflicts,
			hub: () => this.hub,
			caughtUp: () => this.caughtUp()
		});
		this.ready.catch((err) => {
			dbLog.error('Error:', err);
			this.replication.failed(err);
		});
	}

	/**
	 * Settles once this database has caught up with the document server for
	 * the first time since it opened: what the server held when replication
	 * started is stored locally and local writes have been sent. Resolves at
	 * once after that. Rejects with a `SyncError` when replication is not
	 * running, or when the attempt under way (or the last one, now waiting
	 * out its back-off) failed; a later call waits for the next attempt.
	 */
	whenSynced(): Promise<void> {
		return this.replication.whenSynced();
	}

	/** The first catch-up with the server since the store opened. */
	private caughtUp(): void {
		this.settler.settleHeldBack();
		// Conflicts held from before (or arrived while no page ran) are settled, and own edits looked after.
		setTimeout(() => void this.conflicts.checkAll(), 0);
		// Once caught up, the key index (and with it the decrypted cache) is
		// built in the background, so the first page that reads this store after
		// a restart does not wait for every document to be read and decrypted.
		// A reader arriving meanwhile shares this same build.
		if (this.replication.live) {
			setTimeout(() => void this.lookups.upToDate().catch((err) => dbLog.error('Error building the key index:', err)), 0);
		}
	}

	async insert(doc: Record<string, unknown>): Promise<WriteReply | undefined> {
		return this.write(doc, 'Error inserting document:');
	}

	async update(doc: Record<string, unknown>): Promise<WriteReply | undefined> {
		return this.write(doc, 'Error updating document:');
	}

	async remove(doc: Record<string, unknown>): Promise<WriteReply | undefined> {
		try {
			const db = await this.ready;
			if (typeof doc._rev !== 'string') throw new Error('Document has no _rev');
			return await this.tracked([doc], async () => [(await db.remove(doc as StoredDoc)) as WriteReply]).then(([r]) => r);
		} catch (err) {
			dbLog.error('Error removing document:', err);
			return undefined;
		}
	}

	async get(id: string): Promise<StoredDoc> {
		try {
			return (await (await this.ready).get(id)) as StoredDoc;
		} catch (err) {
			dbLog.error('Error getting document:', err);
			throw err;
		}
	}

	/** Every document by `_id`: through the key index, so what is cached in clear is not read again. */
	async bulkGet(): Promise<StoredDoc[]> {
		try {
			return await reading(async () => {
				await this.lookups.upToDate();
				return this.lookups.docsOf(this.lookups.index.allIds());
			});
		} catch (err) {
			dbLog.error('Error in bulk get:', err);
			throw err;
		}
	}

	/**
	 * Mango query sorted by `_id`; `$skip` and `$limit` are taken out of the
	 * selector, and without `$limit` every match is given. Every document is
	 * looked at: those the decrypted cache holds are not read again, the others
	 * are read and decrypted off the page's thread.
	 */
	async find(selector: Selector): Promise<{ docs: StoredDoc[] }> {
		const { $skip: skip, $limit: limit } = selector;
		delete selector.$skip;
		delete selector.$limit;
		try {
			const query = massageSelector(selector);
			const fields = Object.keys(query);
			const max = typeof limit === 'number' ? limit : Infinity;
			const from = typeof skip === 'number' ? skip : 0;
			if (!(max > 0)) return { docs: [] };
			return await reading(async () => {
				await this.lookups.upToDate();
				const matches = (await this.lookups.docsOf(this.lookups.index.allIds())).filter((doc) => rowFilter(doc, query, fields));
				return { docs: matches.slice(from, from + max) };
			});
		} catch (err) {
			dbLog.error('Error finding documents:', err);
			throw err;
		}
	}

	async findByProjectId(id: string): Promise<StoredDoc[]> {
		return this.findByKey('projectId', id);
	}

	async findByParcelId(id: string): Promise<StoredDoc[]> {
		return this.findByKey('parcelId', id);
	}

	async findByRighterId(id: string): Promise<StoredDoc[]> {
		return this.findByKey('righterId', id);
	}

	/**
	 * Documents whose key equals the value, in `_id` order, through the key
	 * index: only the matches are read (and, unless cached, decrypted).
	 */
	private async findByKey(key: IndexedKey, value: string): Promise<StoredDoc[]> {
		if (typeof value !== 'string') return this.findDocs({ [key]: value });
		try {
			return await reading(async () => {
				await this.lookups.upToDate();
				const docs = await this.lookups.docsOf(this.lookups.index.ids(key, value));
				// A document changed since the index was brought up to date is checked again.
				return docs.filter((doc) => doc[key] === value);
			});
		} catch (err) {
			dbLog.error('Error finding documents:', err);
			throw err;
		}
	}

	async bulkDocs(docs: Record<string, unknown>[]): Promise<unknown[]> {
		try {
			const db = await this.ready;
			return await this.tracked(docs, () => db.bulkDocs(docs));
		} catch (err) {
			dbLog.error('Error in bulk operation:', err);
			throw err;
		}
	}

	/** Starts live two-way replication once the encryption is in place. */
	sync(kind: string = this.kind, options: SyncOptions = { live: true, retry: true }): Promise<void> {
		return this.replication.start(kind, options);
	}

	/** Drops any pending back-off and replicates again now. */
	restartSync(): void {
		this.replication.restart();
	}

	/** Stops replication (tests and benchmarks; the page keeps it for its life). */
	stopSync(): void {
		this.replication.stop();
		this.settler.settleHeldBack();
	}

	/** Settles once no save of the key index is due (tests and benchmarks). */
	indexSaved(): Promise<void> {
		return this.saver.saved();
	}

	private async write(doc: Record<string, unknown>, failure: string): Promise<WriteReply | undefined> {
		try {
			const db = await this.ready;
			const [reply] = await this.tracked([doc], async () => [(await db.put(doc as StoredDoc)) as WriteReply]);
			return reply;
		} catch (err) {
			dbLog.error(failure, err);
			return undefined;
		}
	}

	/**
	 * Runs a local write, telling the cipher which documents it writes and the
	 * database's answers, so what it sealed for them counts as stored.
	 */
	private async tracked<T extends unknown[]>(
		docs: Record<string, unknown>[],
		write: () => Promise<T>,
		byUser = true
	): Promise<T> {
		const { cipher } = await this.scanner;
		const ids = docs.flatMap((doc) => (typeof doc._id === 'string' ? [doc._id] : []));
		// What each written document followed, taken now: the database may change the forms.
		const bases = docs.map((doc) => (typeof doc._rev === 'string' && doc._deleted !== true ? doc._rev : null));
		cipher.writes(ids);
		let replies: unknown[] = [];
		try {
			const result = await write();
			replies = result;
			return result;
		} finally {
			cipher.written(ids, replies);
			if (byUser) this.noteOwnWrites(replies, bases);
		}
	}

	/** The user's writes the database took: unsent from now on, and an edit of a stored document an own revision. */
	private noteOwnWrites(replies: unknown[], bases: (string | null)[]): void {
		const writes = replies.flatMap((reply, i) => {
			const { ok, id, rev } = (reply ?? {}) as Partial<WriteReply>;
			return ok === true && typeof id === 'string' && typeof rev === 'string' ? [{ id, rev, base: bases[i] }] : [];
		});
		this.own.wrote(writes);
		for (const { id, rev, base } of writes) {
			if (!base) continue;
			void this.conflicts
				.leavesBeside(id, rev)
				.then((leaves) => this.own.noteKnown(id, rev, leaves))
				.catch((err) => dbLog.error('Error reading a revision tree:', err));
		}
	}

	private get hub(): SyncHub {
		return this.options.syncHub ?? syncHub;
	}

	/** Revision trees of documents, from the database's own records of them. */
	private async revisionTrees(ids: readonly string[]): Promise<Map<string, RevTree | null>> {
		const db = await this.ready;
		if (db.adapter === 'idb') return readRevisionTrees(PouchDB.prefix + db.name, ids);
		const inner = db as unknown as { _getRevisionTree(id: string, cb: (err: unknown, tree?: RevTree) => void): void };
		const trees = new Map<string, RevTree | null>();
		for (const id of ids) {
			trees.set(id, await new Promise<RevTree | null>((resolve) => inner._getRevisionTree(id, (err, tree) => resolve(err ? null : (tree ?? null)))));
		}
		return trees;
	}

	private async scanBranched(visit: (found: [string, RevTree][]) => Promise<void> | void): Promise<void> {
		const db = await this.ready;
		if (db.adapter === 'idb') return scanBranchedTrees(PouchDB.prefix + db.name, visit);
		const { rows } = await db.allDocs({});
		const trees = await this.revisionTrees(rows.map((row) => row.id));
		await visit([...trees].flatMap(([id, tree]) => (tree && leavesOf(tree).length > 1 ? [[id, tree] as [string, RevTree]] : [])));
	}

	/** Documents at given revisions, decrypted; null for a revision this database does not hold. */
	private async bodies(id: string, revs: readonly string[]): Promise<(PlainDoc | null)[]> {
		const db = await this.ready;
		const wanted = revs.filter((rev): rev is string => typeof rev === 'string');
		if (wanted.length === 0) return revs.map(() => null);
		const found = (await db.get(id, { open_revs: [...new Set(wanted)] })) as unknown as { ok?: PlainDoc }[];
		const byRev = new Map(found.flatMap((row) => (row.ok ? [[row.ok._rev as string, row.ok] as const] : [])));
		return revs.map((rev) => (typeof rev === 'string' ? (byRev.get(rev) ?? null) : null));
	}

	private async findDocs(selector: Selector): Promise<StoredDoc[]> {
		return (await this.find(selector)).docs;
	}
}

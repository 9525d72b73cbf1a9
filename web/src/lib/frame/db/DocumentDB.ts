// One record kind's local encrypted document database, kept in live two-way
// replication with the database of the same name on the document server.
//
// Login integration: replication retries with a long back-off while no token is
// stored. Whoever stores a new login token must call `restartSync()` so every
// open database replicates at once instead of waiting out its back-off (and
// stores waiting for a token open then, see `onTokenStored`).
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
import { cipherService, openedOf, type CipherService } from './cipherService';
import { headOf, setUpEncryption, type DocumentCipher, type Plain } from './encryption';
import { readCurrentDocs, readRevisions, sequencesAfter } from './idbReader';
import { KeyIndex, type Indexed, type IndexedKey } from './keyIndex';
import { WriteLedger, writtenForm, type Written } from './writeLedger';
import { loadSnapshot, saveSnapshot, type SnapshotDoc } from './indexSnapshot';
import { NO_TOKEN, nextBackOff, tokenFetch, storedToken, type TokenSource } from './sync';
import { ConflictKeeper, fieldwiseRule, type ConflictRule, type Doc as PlainDoc } from './conflicts';
import { OwnWrites, pageStorage, type KeyValueStorage } from './ownWrites';
import { readRevisionTrees, scanBranchedTrees } from './idbReader';
import { leavesOf, type RevTree } from './revisions';
import { syncHub, type SyncHub, type SyncTracker } from './syncStatus';
import { turnTaker } from '../tasks';
import { quietTurnTaker, reading, whenQuiet } from './quiet';

PouchDB.plugin(PouchTransform);

export const APP_NAME = 'vqz_';

export type Selector = Record<string, unknown>;
export type StoredDoc = Record<string, unknown> & { _id: string; _rev: string };
export interface WriteReply {
	ok: boolean;
	id: string;
	rev: string;
}
export interface SyncOptions {
	live?: boolean;
	retry?: boolean;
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

type Pouch = PouchDB.Database<Record<string, unknown>>;
type Doc = Record<string, unknown>;
/** The database's inner write, which every write of a handle goes through (replication's too). */
type InnerWrite = (
	req: { docs: Doc[] },
	opts: { new_edits?: boolean },
	callback: (err: unknown, results?: unknown[]) => void
) => void;

const open = new Set<DocumentDB>();
const tokenListeners = new Set<() => void>();

/**
 * Call when a login token is stored: runs the `onTokenStored` listeners (stores
 * that open only with a token open now) and restarts every running replication
 * at once instead of after its back-off.
 */
export function restartSync(): void {
	for (const listener of tokenListeners) listener();
	for (const db of open) db.restartSync();
}

/** Runs `listener` at every `restartSync()`; gives the function that stops it. */
export function onTokenStored(listener: () => void): () => void {
	tokenListeners.add(listener);
	return () => tokenListeners.delete(listener);
}

export const SYNC_NO_TOKEN_TEXT = '尚未登录，无法同步数据';
export const SYNC_FAILED_TEXT = '数据同步失败，请检查网络设置';

/** A store could not catch up with the document server; `message` is for the user. */
export class SyncError extends Error {
	constructor(
		message: string,
		readonly reason?: unknown
	) {
		super(message);
		this.name = 'SyncError';
	}
}

function syncError(reason: unknown): SyncError {
	if (reason instanceof SyncError) return reason;
	const text = reason instanceof Error ? reason.message : String((reason as { message?: unknown })?.message ?? reason);
	return new SyncError(text === NO_TOKEN ? SYNC_NO_TOKEN_TEXT : SYNC_FAILED_TEXT, reason);
}

/** The bookkeeping of a stored form holding nothing beside the payload. */
const bareHead = (id: string, rev: string) => JSON.stringify({ _id: id, _rev: rev });

const withSlash = (url: string) => (url.endsWith('/') ? url : url + '/');

// Decrypted documents are parsed afresh for every read (see DocumentCipher), so
// each caller owns what it receives and nothing is cloned here.

// Replication pulls in large batches: a round trip costs far more than the
// documents it carries.
const BATCH_SIZE = 500;
const SCAN_PAGE = 500;
/**
 * The key index (and what is known in clear) is saved, sealed, once it holds
 * this many documents, and saved again after this many changes: fewer are
 * read back from the database quickly enough.
 */
const SAVE_FROM = 500;
/**
 * A save waits until no store has been read for this long, so it does not
 * compete with the reads that follow a change, nor with drawing what they read.
 */
const SAVE_DELAY_MS = 3000;

export class DocumentDB {
	readonly name: string;
	readonly remoteUrl: string;
	/** Settles once the encryption is in place; every operation waits for it. */
	readonly ready: Promise<Pouch>;
	private handler: PouchDB.Sync<Record<string, unknown>> | null = null;
	/** Caught up with the server at least once since the store opened. */
	private caughtUp = false;
	/** Why the last replication attempt failed, until the next one starts. */
	private failure: SyncError | null = null;
	private syncWaiters: { resolve: () => void; reject: (err: SyncError) => void }[] = [];
	private syncArgs: { kind: string; options: SyncOptions } | null = null;
	private readonly getToken: TokenSource;
	/** Stored (encrypted) forms for scans, read beside the cipher: never written through. */
	private readonly scanner: Promise<{ stored: Pouch; cipher: DocumentCipher }>;
	/** Link keys of every document, as of `indexSeq` of the database's change feed. */
	private readonly index = new KeyIndex();
	private indexSeq: number | string = 0;
	private indexRun: Promise<void> = Promise.resolve();
	private indexQueued: Promise<void> | null = null;
	/** This handle's writes since `indexSeq`, while the index is known current there; see WriteLedger. */
	private ledger: WriteLedger | null = null;
	private ledgerRun: Promise<void> = Promise.resolve();
	/** A ledger with writes not yet settled, held back while the first sync pulls (see `settleLater`). */
	private unsettled: WriteLedger | null = null;
	/** Catch-ups of the index queued or running. */
	private catchingUp = 0;
	/** Whether the saved index was looked for; the sequence number it (or the last save) is as of. */
	private savedLooked = false;
	private savedSeq: number | null = null;
	/** Settles once the save called for is done. */
	private saveDue: Promise<void> | null = null;
	/** What this device wrote: unsent changes and own revisions (see OwnWrites). */
	readonly own: OwnWrites;
	/** Settles replication conflicts as they arrive (see ConflictKeeper). */
	readonly conflicts: ConflictKeeper;
	private tracker: SyncTracker | null = null;

	constructor(
		readonly kind: string,
		private readonly options: DocumentDBOptions = {}
	) {
		this.name = APP_NAME + kind;
		this.remoteUrl = withSlash(options.remoteUrl ?? settings.documentDbOrigin);
		this.getToken = options.getToken ?? storedToken;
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
				this.countWrites(local, c);
				// An empty database is indexed as it stands; from here on its writes keep the index current.
				if ((await stored.info()).update_seq === 0 && this.indexSeq === 0) this.ledger = new WriteLedger(0);
			}
			return { stored, cipher: c };
		});
		this.scanner.catch(() => undefined);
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
		this.ready.catch((err) => {
			dbLog.error('Error:', err);
			this.syncFailed(err);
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
		if (this.caughtUp) return Promise.resolve();
		if (this.failure) return Promise.reject(this.failure);
		if (!this.syncArgs) return Promise.reject(new SyncError(SYNC_FAILED_TEXT));
		return new Promise((resolve, reject) => this.syncWaiters.push({ resolve, reject }));
	}

	private syncFailed(reason: unknown): void {
		if (this.caughtUp) return;
		this.failure = syncError(reason);
		const waiters = this.syncWaiters;
		this.syncWaiters = [];
		for (const waiter of waiters) waiter.reject(this.failure);
	}

	private syncCaughtUp(): void {
		if (this.caughtUp) return;
		this.caughtUp = true;
		this.failure = null;
		const waiters = this.syncWaiters;
		this.syncWaiters = [];
		for (const waiter of waiters) waiter.resolve();
		this.settleHeldBack();
		// Conflicts held from before (or arrived while no page ran) are settled, and own edits looked after.
		setTimeout(() => void this.conflicts.checkAll(), 0);
		// Once caught up, the key index (and with it the decrypted cache) is
		// built in the background, so the first page that reads this store after
		// a restart does not wait for every document to be read and decrypted.
		// A reader arriving meanwhile shares this same build.
		if (this.syncArgs && (this.syncArgs.options.live ?? true)) {
			setTimeout(() => void this.indexUpToDate().catch((err) => dbLog.error('Error building the key index:', err)), 0);
		}
	}

	/** Follows both directions of one replication towards the first catch-up. */
	private watchFirstSync(handler: PouchDB.Sync<Record<string, unknown>>): void {
		const done = { push: false, pull: false };
		for (const direction of ['push', 'pull'] as const) {
			const replication = handler[direction];
			const current = () => this.handler === handler;
			replication.on('active', () => {
				if (current()) this.failure = null;
			});
			replication.on('paused', (err) => {
				if (!current()) return;
				if (err) return this.syncFailed(err);
				done[direction] = true;
				if (done.push && done.pull) this.syncCaughtUp();
			});
			replication.on('requestError', (err) => {
				if (current()) this.syncFailed(err);
			});
			replication.on('error', (err) => {
				if (current()) this.syncFailed(err);
			});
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
				await this.indexUpToDate();
				return this.docsOf(this.index.allIds());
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
				await this.indexUpToDate();
				const matches = (await this.docsOf(this.index.allIds())).filter((doc) => rowFilter(doc, query, fields));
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
				await this.indexUpToDate();
				const docs = await this.docsOf(this.index.ids(key, value));
				// A document changed since the index was brought up to date is checked again.
				return docs.filter((doc) => doc[key] === value);
			});
		} catch (err) {
			dbLog.error('Error finding documents:', err);
			throw err;
		}
	}

	/**
	 * The documents of these ids as stored now, in the order given (those since
	 * deleted left out): from the decrypted cache when it holds the revision the
	 * index knows, else read and decrypted a page at a time.
	 */
	private async docsOf(ids: string[]): Promise<StoredDoc[]> {
		const { stored, cipher } = await this.scanner;
		const docs: (StoredDoc | null)[] = new Array(ids.length).fill(null);
		const missing: number[] = [];
		const turn = turnTaker();
		for (let i = 0; i < ids.length; i++) {
			await turn();
			const known = this.index.get(ids[i]);
			const doc = known && cipher.cached(ids[i], known.rev, known.head);
			if (doc) docs[i] = doc as StoredDoc;
			else missing.push(i);
		}
		const read = (from: number) =>
			stored.allDocs({ keys: missing.slice(from, from + SCAN_PAGE).map((i) => ids[i]), include_docs: true });
		// The next page is read while this one is decrypted.
		let next = missing.length > 0 ? read(0) : null;
		for (let from = 0; next; from += SCAN_PAGE) {
			const { rows } = await next;
			next = from + SCAN_PAGE < missing.length ? read(from + SCAN_PAGE) : null;
			const forms = rows.map((row) => ('doc' in row && row.doc ? row.doc : null));
			const plain = await cipher.openMany(forms.filter((doc) => doc !== null));
			let n = 0;
			for (let r = 0; r < forms.length; r++) {
				const form = forms[r];
				if (!form) continue;
				await turn();
				const found = plain[n++];
				docs[missing[from + r]] = (found ? cipher.document(headOf(form), found) : form) as StoredDoc;
			}
		}
		return docs.filter((doc): doc is StoredDoc => !!doc && !doc._deleted);
	}

	/**
	 * Brings the key index up to date with every change the database has seen
	 * (local writes and replicated ones alike) by reading its change feed from
	 * where the index last stopped; the first call reads, and decrypts, every
	 * document once. Callers arriving while a catch-up runs share the next one,
	 * which starts after they asked, so none misses a write it has seen finish.
	 */
	private indexUpToDate(): Promise<void> {
		if (!this.indexQueued) {
			this.catchingUp++;
			const queued: Promise<void> = this.indexRun
				.catch(() => undefined)
				.then(() => {
					if (this.indexQueued === queued) this.indexQueued = null;
					return this.catchUpIndex();
				})
				.finally(() => {
					this.catchingUp--;
					this.scheduleSave();
				});
			this.indexQueued = queued;
			this.indexRun = queued;
		}
		return this.indexQueued;
	}

	private async catchUpIndex(): Promise<void> {
		const { stored, cipher } = await this.scanner;
		// What the ledger of this handle's writes can settle costs no reading;
		// the catch-up takes over from there and a new ledger starts after it.
		this.settleHeldBack();
		await this.ledgerRun;
		if (!this.savedLooked && stored.adapter === 'idb') {
			this.savedLooked = true;
			if (this.indexSeq === 0 && !this.ledger) await this.restoreIndex(stored, cipher);
		}
		this.ledger = null;
		await this.readChanges(stored, cipher);
		if (stored.adapter === 'idb' && typeof this.indexSeq === 'number') this.ledger = new WriteLedger(this.indexSeq);
	}

	/** Records the document in the index as stored now (null: gone), and forgets a gone one's clear content. */
	private setIndexed(cipher: DocumentCipher, id: string, doc: Indexed | null): void {
		this.index.set(id, doc);
		if (doc === null) cipher.forget(id);
	}

	/** Brings the index from `indexSeq` to the database's last change. */
	private async readChanges(stored: Pouch, cipher: DocumentCipher): Promise<void> {
		const turn = turnTaker();
		const record = async (forms: Doc[], plain: (Plain | null)[]) => {
			for (let i = 0; i < forms.length; i++) {
				await turn();
				const doc = forms[i];
				const id = String(doc._id);
				if (doc._deleted || id.startsWith('_design/')) {
					this.setIndexed(cipher, id, null);
					continue;
				}
				// An unencrypted document (none are written so) is indexed as it stands.
				const links = (plain[i] ?? openedOf(doc)).links;
				this.setIndexed(cipher, id, { rev: doc._rev as string | undefined, head: headOf(doc), links });
			}
		};
		const { update_seq } = await stored.info();
		const behind =
			typeof update_seq === 'number' && typeof this.indexSeq === 'number' ? update_seq - this.indexSeq : Infinity;
		if (stored.adapter === 'idb' && behind > SCAN_PAGE) {
			// First build, or many changes since (replication brought a lot): read
			// just the revisions, and the bodies only of documents not sealed here
			// (by a write or by replication) under the revision they are stored at.
			// Changes made meanwhile are read again from the feed below.
			const unknown = new Set<string>();
			for (const { id, rev, deleted } of await readRevisions(PouchDB.prefix + stored.name)) {
				await turn();
				const known = deleted ? undefined : cipher.known(id, rev);
				if (deleted || id.startsWith('_design/')) this.setIndexed(cipher, id, null);
				else if (known) this.setIndexed(cipher, id, { rev, head: bareHead(id, rev), links: known.links });
				else unknown.add(id);
			}
			if (unknown.size > 0) await this.scanPlain(stored, cipher, record, unknown);
			this.indexSeq = update_seq;
		} else if (this.indexSeq === 0) {
			// First build: a scan by _id reads faster than the change feed.
			await this.scanPlain(stored, cipher, record);
			this.indexSeq = update_seq;
		}
		for (;;) {
			const page = await stored.changes({ since: this.indexSeq, include_docs: true, limit: SCAN_PAGE });
			const forms = page.results.map(({ id, deleted, doc }) => (deleted || !doc ? { _id: id, _deleted: true } : doc));
			await record(forms, await cipher.openMany(forms.filter((doc) => !doc._deleted)).then((plain) => {
				let n = 0;
				return forms.map((doc) => (doc._deleted ? null : plain[n++]));
			}));
			this.indexSeq = page.last_seq;
			if (page.results.length < SCAN_PAGE) return;
		}
	}

	/**
	 * Takes the index and the documents known in clear from the saved
	 * snapshot, when there is one that opens under this store's key and is
	 * not ahead of the database; the catch-up then reads only what changed
	 * since it was saved.
	 */
	private async restoreIndex(stored: Pouch, cipher: DocumentCipher): Promise<void> {
		try {
			const snapshot = await loadSnapshot(this.name, cipher, turnTaker());
			if (!snapshot) return;
			const { update_seq } = await stored.info();
			if (typeof update_seq !== 'number' || snapshot.seq > update_seq) return;
			const turn = turnTaker();
			for (const [id, rev, head, links, content] of snapshot.docs) {
				await turn();
				this.setIndexed(cipher, id, { rev, head: head ?? bareHead(id, rev), links });
				if (content !== null) cipher.restore(id, rev, head === null, { content, links });
			}
			this.indexSeq = snapshot.seq;
			this.savedSeq = snapshot.seq;
		} catch (err) {
			dbLog.error('Error reading the saved key index:', err);
		}
	}

	/** Saves the index before long when it is large and has moved on since the last save. */
	private scheduleSave(): void {
		if (this.saveDue || typeof this.indexSeq !== 'number' || this.index.size < SAVE_FROM) return;
		// A first sync under way would have it saved over and over: the catch-up at its end saves it.
		if (this.syncArgs && !this.caughtUp) return;
		if (this.savedSeq !== null && this.indexSeq - this.savedSeq < SAVE_FROM) return;
		this.saveDue = whenQuiet(this.options.indexSaveDelayMs ?? SAVE_DELAY_MS)
			.then(() => this.saveIndex())
			.catch((err) => {
				dbLog.error('Error saving the key index:', err);
				// Not tried again before as many further changes.
				this.savedSeq = typeof this.indexSeq === 'number' ? this.indexSeq : this.savedSeq;
			})
			.finally(() => {
				this.saveDue = null;
				// What changed while saving may call for the next save.
				this.scheduleSave();
			});
	}

	/** Settles once no save of the key index is due (tests and benchmarks). */
	async indexSaved(): Promise<void> {
		// A save is called for once the ledger of the writes so far is settled.
		await this.ledgerRun;
		while (this.saveDue) await this.saveDue;
	}

	private async saveIndex(): Promise<void> {
		// Only a settled index is saved: one being caught up is saved when that is done.
		if (this.catchingUp > 0 || typeof this.indexSeq !== 'number') return;
		const { cipher } = await this.scanner;
		const seq = this.indexSeq;
		const docs: SnapshotDoc[] = [];
		const turn = quietTurnTaker();
		for (const id of this.index.allIds()) {
			await turn();
			const indexed = this.index.get(id);
			if (indexed?.rev === undefined) continue;
			const { rev, head, links } = indexed;
			docs.push([id, rev, head === bareHead(id, rev) ? null : head, links, cipher.contentOf(id, rev) ?? null]);
		}
		// Changes after `seq` are read again after a restart, so an index moving meanwhile is no harm.
		await saveSnapshot(this.name, cipher, { seq, docs }, turn);
		this.savedSeq = seq;
	}

	/** Notes every write the database answers on this handle (replication's too) in the current ledger. */
	private countWrites(local: Pouch, cipher: DocumentCipher): void {
		const db = local as unknown as { _bulkDocs: InnerWrite };
		const write = db._bulkDocs;
		db._bulkDocs = (req, opts, callback) => {
			const ledger = this.ledger;
			if (!ledger) return write.call(local, req, opts, callback);
			// Taken now: the database may consume the forms.
			const forms: Written[] = req.docs.map((doc) => writtenForm(doc, opts.new_edits !== false, (d) => cipher.sealedFor(d)));
			ledger.open++;
			write.call(local, req, opts, (err, results) => {
				ledger.open--;
				if (!err && results) {
					ledger.note(forms, results, (id) => this.index.get(id), (id, plain, rev) => cipher.storedAs(id, plain, rev));
				}
				callback(err, results);
				this.settleLater(ledger);
			});
		};
	}

	/**
	 * Settles the ledger after a write. While the first sync pulls, its batches
	 * come one after another and each settling would read the database between
	 * them: the ledger is settled once, when the sync has caught up (or earlier,
	 * when a read needs the index).
	 */
	private settleLater(ledger: WriteLedger): void {
		this.unsettled = ledger;
		if (!this.syncArgs || this.caughtUp) this.settleHeldBack();
	}

	private settleHeldBack(): void {
		const ledger = this.unsettled;
		if (!ledger) return;
		this.unsettled = null;
		this.ledgerRun = this.ledgerRun.then(() => this.settleLedger(ledger));
	}

	/**
	 * Moves the index forward by the ledger's entries once the database holds
	 * exactly the revisions the ledger saw written since its base; drops the
	 * ledger when another writer is seen, so the next read catches up instead.
	 */
	private async settleLedger(ledger: WriteLedger): Promise<void> {
		if (this.ledger !== ledger || ledger.open > 0) return;
		try {
			const { stored, cipher } = await this.scanner;
			const { count, entries } = ledger.take();
			const found = await sequencesAfter(PouchDB.prefix + stored.name, ledger.base);
			if (this.ledger !== ledger) return;
			if (found.count !== count) {
				ledger.giveBack();
				// Writes of this handle answered meanwhile may account for the difference.
				if (ledger.open === 0 && ledger.written === count) this.ledger = null;
				return;
			}
			const reads: string[] = [];
			// Held back through a first sync, the ledger can hold every document.
			const turn = turnTaker();
			for (const [id, entry] of entries) {
				await turn();
				if (entry === 'read') reads.push(id);
				else this.setIndexed(cipher, id, entry);
			}
			if (reads.length > 0) {
				const { rows } = await stored.allDocs({ keys: reads.sort(), include_docs: true });
				const forms = rows.map((row) => ('doc' in row && row.doc ? (row.doc as Doc) : null));
				const plain = await cipher.openMany(forms.filter((doc) => doc !== null));
				let n = 0;
				forms.forEach((form, i) => {
					if (!form) return this.setIndexed(cipher, reads[i], null);
					const links = (plain[n++] ?? openedOf(form)).links;
					this.setIndexed(cipher, reads[i], { rev: form._rev as string, head: headOf(form), links });
				});
			}
			ledger.settled(found.last, count);
			this.indexSeq = found.last;
			this.scheduleSave();
		} catch (err) {
			dbLog.error('Error keeping the key index:', err);
			if (this.ledger === ledger) this.ledger = null;
		}
	}

	/**
	 * Every current stored (encrypted) form in `_id` order with its decrypted
	 * form (null for an unencrypted one), a page at a time (only those whose
	 * ids `only` holds, when given). Pages are decrypted ahead, off the page's
	 * thread, while `visit` works through the one before; `visit` gives false
	 * to stop.
	 */
	private async scanPlain(
		stored: Pouch,
		cipher: DocumentCipher,
		visit: (forms: Doc[], plain: (Plain | null)[]) => Promise<boolean | void>,
		only?: Set<string>
	): Promise<void> {
		const wanted = (doc: Doc) => !String(doc._id).startsWith('_design/') && (!only || only.has(String(doc._id)));
		const decrypt = (forms: Doc[]) => ({ forms, plain: cipher.openMany(forms) });
		if (only && only.size <= SCAN_PAGE) {
			const { rows } = await stored.allDocs({ keys: [...only].sort(), include_docs: true });
			const forms = rows.flatMap((row) => ('doc' in row && row.doc && wanted(row.doc) ? [row.doc as Doc] : []));
			await visit(forms, await cipher.openMany(forms));
			return;
		}
		if (stored.adapter === 'idb') {
			// Read in a few large requests; see idbReader.
			const all = (await readCurrentDocs(PouchDB.prefix + stored.name)).filter(wanted);
			const turn = turnTaker();
			let next = decrypt(all.slice(0, SCAN_PAGE));
			for (let from = 0; from < all.length; from += SCAN_PAGE) {
				const { forms, plain } = next;
				await turn();
				if (from + SCAN_PAGE < all.length) next = decrypt(all.slice(from + SCAN_PAGE, from + 2 * SCAN_PAGE));
				if ((await visit(forms, await plain)) === false) return;
			}
			return;
		}
		const read = (after?: string) =>
			stored.allDocs({
				include_docs: true,
				limit: SCAN_PAGE,
				...(after === undefined ? {} : { startkey: after, skip: 1 })
			});
		let next = read();
		for (;;) {
			const page = await next;
			const more = page.rows.length === SCAN_PAGE;
			// The next page is read from IndexedDB while this one is decrypted.
			if (more) next = read(page.rows[page.rows.length - 1].id);
			const { forms, plain } = decrypt(page.rows.flatMap(({ doc }) => (doc && wanted(doc) ? [doc] : [])));
			if ((await visit(forms, await plain)) === false || !more) return;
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
		this.syncArgs = { kind, options };
		open.add(this);
		return this.startSync();
	}

	/** Drops any pending back-off and replicates again now. */
	restartSync(): void {
		if (!this.syncArgs) return;
		// A page waiting from now on waits for this new attempt.
		this.failure = null;
		void this.startSync();
	}

	/** Stops replication (tests and benchmarks; the page keeps it for its life). */
	stopSync(): void {
		open.delete(this);
		this.syncArgs = null;
		this.settleHeldBack();
		this.handler?.cancel();
		this.handler = null;
		this.tracker?.stop();
		this.tracker = null;
		this.syncFailed(new SyncError(SYNC_FAILED_TEXT));
		this.failure = null;
	}

	/** Settles when a one-off replication has finished (live ones never do). */
	private async startSync(): Promise<void> {
		const local = await this.ready;
		const args = this.syncArgs;
		if (!args) return;
		this.handler?.cancel();
		const remote = new PouchDB<Record<string, unknown>>(this.remoteUrl + APP_NAME + args.kind, {
			fetch: tokenFetch(this.getToken, this.options.fetch) as never
		});
		const handler = local.sync(remote, {
			live: args.options.live ?? true,
			retry: args.options.retry ?? true,
			back_off_function: this.options.backOff ?? ((delay: number) => nextBackOff(delay)),
			batch_size: BATCH_SIZE
		});
		this.handler = handler;
		this.failure = null;
		this.watchFirstSync(handler);
		this.watchSync(handler);
		handler.on('error', (err) => dbLog.error('Error:', err));
		handler.on('paused', (err) => {
			if (err) dbLog.error('Error:', err);
		});
		await new Promise<void>((resolve) => {
			handler.on('complete', () => resolve());
			handler.on('error', () => resolve());
			if (args.options.live ?? true) resolve();
		});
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

	/** Follows the replication for the sync state, the unsent count and the conflicts it brings. */
	private watchSync(handler: PouchDB.Sync<Record<string, unknown>>): void {
		this.tracker ??= this.hub.track(this.own);
		const tracker = this.tracker;
		const current = () => this.handler === handler;
		for (const direction of ['push', 'pull'] as const) {
			const replication = handler[direction];
			const failed = (error: unknown) => {
				if (current()) tracker.event(direction, { type: 'failure', error });
			};
			replication.on('active', () => {
				if (current()) tracker.event(direction, { type: 'attempt' });
			});
			replication.on('change', (info) => {
				if (!current()) return;
				tracker.event(direction, { type: 'progress' });
				const docs = ((info as { docs?: PlainDoc[] } | undefined)?.docs ?? []).filter((doc) => typeof doc._id === 'string');
				if (direction === 'push') this.own.sent(docs.map((doc) => ({ id: doc._id as string, rev: String(doc._rev) })));
				else void this.conflicts.arrived(docs.map((doc) => doc._id as string));
			});
			replication.on('paused', (err) => {
				if (!current()) return;
				if (err) return failed(err);
				tracker.event(direction, { type: 'idle' });
				// Caught up towards the server: everything written here so far is there.
				if (direction === 'push') this.own.allSent();
			});
			replication.on('requestError', failed);
			replication.on('error', failed);
		}
	}

	private async findDocs(selector: Selector): Promise<StoredDoc[]> {
		return (await this.find(selector)).docs;
	}
}

// Lookups through the key index: which documents carry a project, parcel or
// right holder is known from the index, so a finder reads (and, unless they are
// kept in clear, decrypts) only its matches. The index is brought up to date
// with the database's change feed before each lookup; what this handle wrote
// itself is settled without reading (see writeSettling.ts), and a saved index
// spares the first build after a restart (see indexSaving.ts).
import PouchDB from 'pouchdb-browser';
import { openedOf } from './cipherService';
import { headOf, type DocumentCipher, type Plain } from './encryption';
import { readCurrentPages, readRevisions } from './idbReader';
import { KeyIndex, type Indexed } from './keyIndex';
import { turnTaker } from '../tasks';

export type Pouch = PouchDB.Database<Record<string, unknown>>;
export type Doc = Record<string, unknown>;
export type StoredDoc = Doc & { _id: string; _rev: string };
/** Stored (encrypted) forms for scans, read beside the cipher: never written through. */
export interface Scanner {
	stored: Pouch;
	cipher: DocumentCipher;
}

export const SCAN_PAGE = 500;

/** The bookkeeping of a stored form holding nothing beside the payload. */
export const bareHead = (id: string, rev: string) => JSON.stringify({ _id: id, _rev: rev });

/** What a catch-up of the index asks of the write settling and the saved index. */
export interface CatchUpParts {
	/** Lets what the ledger of this handle's writes can settle go first, and waits for it. */
	settleWrites(): Promise<void>;
	/** Whether a ledger of this handle's writes runs: the index is known current from its base. */
	ledgerRunning(): boolean;
	/** Ends the current ledger: the catch-up reads what it held. */
	dropLedger(): void;
	/** Starts a ledger of this handle's writes from the index's sequence number. */
	startLedger(seq: number): void;
	/** Takes the index from the saved one, if there is one to take. */
	restore(stored: Pouch, cipher: DocumentCipher): Promise<void>;
	/** A catch-up ended: a save may be due. */
	done(): void;
}

export class IndexLookups {
	/** Link keys of every document, as of `seq` of the database's change feed. */
	readonly index = new KeyIndex();
	seq: number | string = 0;
	/** Catch-ups of the index queued or running. */
	catchingUp = 0;
	private run: Promise<void> = Promise.resolve();
	private queued: Promise<void> | null = null;
	/** Whether the saved index was looked for. */
	private savedLooked = false;

	constructor(
		private readonly scanner: Promise<Scanner>,
		private readonly parts: CatchUpParts
	) {}

	/** Records the document in the index as stored now (null: gone), and forgets a gone one's clear content. */
	set(cipher: DocumentCipher, id: string, doc: Indexed | null): void {
		this.index.set(id, doc);
		if (doc === null) cipher.forget(id);
	}

	/**
	 * The documents of these ids as stored now, in the order given (those since
	 * deleted left out): from the decrypted cache when it holds the revision the
	 * index knows, else read and decrypted a page at a time.
	 */
	async docsOf(ids: string[]): Promise<StoredDoc[]> {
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
	upToDate(): Promise<void> {
		if (!this.queued) {
			this.catchingUp++;
			const queued: Promise<void> = this.run
				.catch(() => undefined)
				.then(() => {
					if (this.queued === queued) this.queued = null;
					return this.catchUp();
				})
				.finally(() => {
					this.catchingUp--;
					this.parts.done();
				});
			this.queued = queued;
			this.run = queued;
		}
		return this.queued;
	}

	private async catchUp(): Promise<void> {
		const { stored, cipher } = await this.scanner;
		// What the ledger of this handle's writes can settle costs no reading;
		// the catch-up takes over from there and a new ledger starts after it.
		await this.parts.settleWrites();
		if (!this.savedLooked && stored.adapter === 'idb') {
			this.savedLooked = true;
			if (this.seq === 0 && !this.parts.ledgerRunning()) await this.parts.restore(stored, cipher);
		}
		this.parts.dropLedger();
		await this.readChanges(stored, cipher);
		if (stored.adapter === 'idb' && typeof this.seq === 'number') this.parts.startLedger(this.seq);
	}

	/** Brings the index from `seq` to the database's last change. */
	private async readChanges(stored: Pouch, cipher: DocumentCipher): Promise<void> {
		const turn = turnTaker();
		const record = async (forms: Doc[], plain: (Plain | null)[]) => {
			for (let i = 0; i < forms.length; i++) {
				await turn();
				const doc = forms[i];
				const id = String(doc._id);
				if (doc._deleted || id.startsWith('_design/')) {
					this.set(cipher, id, null);
					continue;
				}
				// An unencrypted document (none are written so) is indexed as it stands.
				const links = (plain[i] ?? openedOf(doc)).links;
				this.set(cipher, id, { rev: doc._rev as string | undefined, head: headOf(doc), links });
			}
		};
		const { update_seq } = await stored.info();
		const behind = typeof update_seq === 'number' && typeof this.seq === 'number' ? update_seq - this.seq : Infinity;
		if (stored.adapter === 'idb' && behind > SCAN_PAGE) {
			// First build, or many changes since (replication brought a lot): read
			// just the revisions, and the bodies only of documents not sealed here
			// (by a write or by replication) under the revision they are stored at.
			// Changes made meanwhile are read again from the feed below.
			const unknown = new Set<string>();
			for (const { id, rev, deleted } of await readRevisions(PouchDB.prefix + stored.name)) {
				await turn();
				const known = deleted ? undefined : cipher.known(id, rev);
				if (deleted || id.startsWith('_design/')) this.set(cipher, id, null);
				else if (known) this.set(cipher, id, { rev, head: bareHead(id, rev), links: known.links });
				else unknown.add(id);
			}
			if (unknown.size > 0) await this.scanPlain(stored, cipher, record, unknown);
			this.seq = update_seq;
		} else if (this.seq === 0) {
			// First build: a scan by _id reads faster than the change feed.
			await this.scanPlain(stored, cipher, record);
			this.seq = update_seq;
		}
		for (;;) {
			const page = await stored.changes({ since: this.seq, include_docs: true, limit: SCAN_PAGE });
			const forms = page.results.map(({ id, deleted, doc }) => (deleted || !doc ? { _id: id, _deleted: true } : doc));
			await record(forms, await cipher.openMany(forms.filter((doc) => !doc._deleted)).then((plain) => {
				let n = 0;
				return forms.map((doc) => (doc._deleted ? null : plain[n++]));
			}));
			this.seq = page.last_seq;
			if (page.results.length < SCAN_PAGE) return;
		}
	}

	/**
	 * Every current stored (encrypted) form with its decrypted form (null for
	 * an unencrypted one), a page at a time (only those whose ids `only` holds,
	 * when given), in `_id` order or, from IndexedDB, in the order stored. Pages are decrypted ahead, off the page's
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
			// Read in a few large requests (see idbReader), each page going to be
			// decrypted off the page's thread as soon as it arrives, while the
			// database reads the next: reading and decrypting take about as long
			// as each other on a large store, and one after the other they add up.
			// Pages are visited in the order they arrive, each once it is decrypted.
			const turn = turnTaker();
			let visited: Promise<boolean> = Promise.resolve(true);
			const reading = readCurrentPages(PouchDB.prefix + stored.name, (page) => {
				const forms: Doc[] = page.filter(wanted);
				if (forms.length === 0) return;
				const { plain } = decrypt(forms);
				// A failure is taken up when its page's turn comes.
				plain.catch(() => undefined);
				visited = visited.then(async (going) => {
					if (!going) return false;
					await turn();
					return (await visit(forms, await plain)) !== false;
				});
			});
			await reading.catch((err) => {
				visited.catch(() => undefined);
				throw err;
			});
			await visited;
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
}

// Encryption at rest for one local document database. Every document is stored
// as its bookkeeping fields plus one sealed `payload`; replication reads and
// writes through the same layer, so the document server only ever sees plain
// documents while IndexedDB only ever sees ciphertext. The salt lives in a
// local (never replicated) record, so each installation has its own.
import {
	DEFAULT_KEY_PARAMS,
	makeExportString,
	parseExportString,
	randomSalt,
	type KeyParams
} from './cipher';
import { openedOf, type CipherService, type Opened } from './cipherService';

export const CRYPTO_RECORD_ID = '_local/crypto';

/**
 * Fields kept beside the payload. Attachments are the database's own records
 * (stubs in a read document, data in a replicated one): they stay where the
 * database keeps them, so an attachment another client stored survives a
 * local edit of its document instead of vanishing with the next revision.
 */
const BOOKKEEPING = ['_id', '_rev', '_deleted', '_conflicts', '_attachments'] as const;

type Doc = Record<string, unknown> & { _id?: string; _rev?: string };

interface KeyRecordDb {
	get(id: string): Promise<Doc>;
	put(doc: Doc): Promise<unknown>;
}

interface TransformableDb extends KeyRecordDb {
	transform(handlers: { incoming: (doc: Doc) => unknown; outgoing: (doc: Doc) => unknown }): void;
}

const isLocal = (doc: Doc) => typeof doc._id === 'string' && doc._id.startsWith('_local');
const isBareDeletion = (doc: Doc) => doc._deleted === true && Object.keys(doc).every((k) => k.startsWith('_'));

async function readKeyRecord(db: KeyRecordDb) {
	const record = await db.get(CRYPTO_RECORD_ID);
	return parseExportString(String(record.exportString));
}

/** Reads the store's salt and parameters, creating them on first use. */
export async function loadOrCreateKeyRecord(
	db: KeyRecordDb,
	params: KeyParams = DEFAULT_KEY_PARAMS
): Promise<{ salt: Uint8Array; params: KeyParams }> {
	try {
		return await readKeyRecord(db);
	} catch (err) {
		if ((err as { status?: number }).status !== 404) throw err;
	}
	const salt = randomSalt(params.saltLength);
	try {
		await db.put({ _id: CRYPTO_RECORD_ID, exportString: makeExportString(salt, params) });
		return { salt, params };
	} catch (err) {
		// Another handle on the same database got there first: use its salt.
		if ((err as { status?: number }).status === 409) return readKeyRecord(db);
		throw err;
	}
}

/** Whether a stored form (or one about to be stored) holds nothing but `_id`, `_rev` and the payload. */
const isBare = (stored: Doc) =>
	Object.keys(stored).every((field) => field === '_id' || field === '_rev' || field === 'payload' || field === '_revisions');

/** A stored form's bookkeeping fields (all but the payload) as JSON text. */
export function headOf(stored: Doc): string {
	const head: Doc = {};
	for (const field in stored) if (field !== 'payload') head[field] = stored[field];
	return JSON.stringify(head);
}

/**
 * A fresh document from its bookkeeping fields and content as JSON texts: one
 * parse, so every read owns its copy and nothing needs cloning.
 */
function compose(head: string, content: string): Doc {
	return JSON.parse(joinObjects(head, content));
}

/** The JSON text of one object with the fields of both objects' texts (no field in both). */
function joinObjects(first: string, second: string): string {
	if (second === '{}') return first;
	if (first === '{}') return second;
	return first.slice(0, -1) + ',' + second.slice(1);
}

/**
 * Base64 characters of a payload that cover its nonce and authentication tag
 * (24 and 16 bytes). A payload is sealed under a fresh random nonce every
 * time, so these and its length in bytes (the text's length, and the padding
 * among its last characters) tell one payload from another.
 */
const MARK_CHARS = 56;

/**
 * What tells the payload apart from any other, as a string of its own: the
 * decrypted cache keeps this instead of the payload, which is as large as the
 * document (and a slice of it would keep the whole payload alive).
 */
export function payloadMark(payload: string): string {
	return [payload.length, payload.slice(0, MARK_CHARS), payload.slice(-4)].join(':');
}

/** A decrypted document: the payload it came from (`payloadMark`) and what it holds. */
export interface Plain extends Opened {
	mark: string;
	/** The revision it is stored under, once known. */
	rev?: string;
	/** Its stored form will hold `_id`, `_rev` and the payload only (no attachments, not deleted). */
	bare?: boolean;
	/** Sealed for a local write, whose revision the database gives only in its reply. */
	local?: boolean;
}

export class DocumentCipher {
	// Keyed by document, checked against the stored payload's mark: a payload is
	// sealed with a fresh nonce every time, so it names one content exactly,
	// whether the entry came from decrypting it or from sealing it on the way in.
	//
	// Every document read or written is kept, however many the store holds: a
	// cache of a fixed number of entries made every read of a store larger than
	// it decrypt the whole store again (a scan in `_id` order evicts each entry
	// before it is wanted again). What is kept is the content's text, about the
	// size of the stored documents themselves.
	private readonly cache = new Map<string, Plain>();
	/** Local writes under way, per document. */
	private readonly writing = new Map<string, number>();

	constructor(
		private readonly service: CipherService,
		private readonly key: Uint8Array
	) {}

	async encrypt(doc: Doc): Promise<Doc> {
		if (isLocal(doc) || isBareDeletion(doc)) return doc;
		// Replication history and attachments are handed to the database, never part of the content.
		const own: Doc = {};
		for (const field in doc) if (field[0] === '_' && field !== '_revisions' && field !== '_attachments') own[field] = doc[field];
		const stored: Record<string, unknown> = {};
		for (const field of BOOKKEEPING) if (field in doc) stored[field] = doc[field];
		if (doc._revisions) stored._revisions = doc._revisions;
		// The content is put in text once, for the cache and for the sealed whole.
		const opened = openedOf(doc);
		const payload = await this.service.seal(this.key, joinObjects(JSON.stringify(own), opened.content));
		stored.payload = payload;
		// What replication or a local write brings in is known in clear here, so
		// reading it back later costs no decryption. A replicated revision comes
		// with its history and is stored under its own `_rev`; a local write's
		// revision is known once the database answers.
		if (typeof doc._id === 'string') {
			const replicated = Array.isArray((doc._revisions as { ids?: unknown } | undefined)?.ids);
			this.remember(doc._id, {
				mark: payloadMark(payload),
				rev: replicated ? (doc._rev as string) : undefined,
				bare: isBare(stored),
				local: !replicated,
				...opened
			});
		}
		return stored;
	}

	/** Gives a fresh document: bookkeeping from the stored form, content from the payload. */
	async decrypt(stored: Doc): Promise<Doc> {
		if (isLocal(stored) || typeof stored.payload !== 'string') return stored;
		const plain = this.hit(stored) ?? this.remember(String(stored._id), {
			mark: payloadMark(stored.payload),
			rev: stored._rev,
			bare: isBare(stored),
			...(await this.service.read(this.key, stored.payload))
		});
		return compose(headOf(stored), plain.content);
	}

	/**
	 * The decrypted form of each stored one (null for local and unencrypted
	 * records), decrypting what the cache lacks in batches off the page's thread
	 * and parsing nothing: see `document` for the parsed form.
	 */
	async openMany(stored: Doc[]): Promise<(Plain | null)[]> {
		const out: (Plain | null)[] = new Array(stored.length).fill(null);
		const misses: number[] = [];
		stored.forEach((doc, i) => {
			if (isLocal(doc) || typeof doc.payload !== 'string') return;
			const plain = this.hit(doc);
			if (plain) out[i] = plain;
			else misses.push(i);
		});
		if (misses.length === 0) return out;
		const results = await this.service.readMany(
			this.key,
			misses.map((i) => stored[i].payload as string)
		);
		misses.forEach((i, n) => {
			const [ok, value] = results[n];
			if (!ok) throw new Error(String(value));
			const doc = stored[i];
			out[i] = this.remember(String(doc._id), {
				mark: payloadMark(doc.payload as string),
				rev: doc._rev,
				bare: isBare(doc),
				...(value as Opened)
			});
		});
		return out;
	}

	/** The document of a stored form's bookkeeping (`headOf`) and its decrypted form. */
	document(head: string, plain: Plain): Doc {
		return compose(head, plain.content);
	}

	/**
	 * The document from the decrypted cache when it holds this revision, without
	 * reading the database: `head` is the stored form's bookkeeping (`headOf`).
	 */
	cached(id: string, rev: string | undefined, head: string): Doc | undefined {
		const plain = this.cache.get(id);
		if (!plain || plain.rev === undefined || plain.rev !== rev) return undefined;
		return compose(head, plain.content);
	}

	/**
	 * What was sealed for the document when that is what is stored under `rev`
	 * now with nothing beside the payload, so its stored form need not be read.
	 */
	known(id: string, rev: string): Plain | undefined {
		const plain = this.cache.get(id);
		return plain && plain.bare && plain.rev === rev ? plain : undefined;
	}

	/**
	 * What was sealed for this stored form on its way into the database, when
	 * the form holds nothing beside the payload (see `storedAs`).
	 */
	sealedFor(stored: Doc): Plain | undefined {
		if (typeof stored._id !== 'string' || typeof stored.payload !== 'string' || !isBare(stored)) return undefined;
		const plain = this.cache.get(stored._id);
		return plain && plain.mark === payloadMark(stored.payload) ? plain : undefined;
	}

	/**
	 * The database stored `plain` (from `sealedFor`) under `rev`; false when
	 * the cache has moved on to another content of the document since.
	 */
	storedAs(id: string, plain: Plain, rev: string): boolean {
		if (this.cache.get(id) !== plain || (plain.rev !== undefined && plain.rev !== rev)) return false;
		plain.rev = rev;
		plain.bare = true;
		return true;
	}

	/** Seals each text to bytes, off the page's thread (for large records kept locally only). */
	sealTexts(texts: string[]): Promise<Uint8Array[]> {
		return this.service.sealBinary(this.key, texts);
	}

	/**
	 * Opens each of `sealTexts`'s results (handed over: unusable after) to its
	 * text, off the page's thread; null for one that does not open under this
	 * store's key.
	 */
	openTexts(sealed: Uint8Array[]): Promise<(string | null)[]> {
		return this.service.openText(this.key, sealed);
	}

	/** The decrypted content of the document when the cache holds the revision given. */
	contentOf(id: string, rev: string | undefined): string | undefined {
		const plain = this.cache.get(id);
		return plain && plain.rev !== undefined && plain.rev === rev ? plain.content : undefined;
	}

	/**
	 * Takes a document's content known from elsewhere (a saved index) as
	 * stored under `rev`, unless the cache already holds the document.
	 */
	restore(id: string, rev: string, bare: boolean, opened: Opened): void {
		if (this.cache.has(id)) return;
		// No payload: the entry is found by revision only.
		this.cache.set(id, { mark: '', rev, bare, ...opened });
	}

	/** Call before a local write of these documents, and `written` once it is answered. */
	writes(ids: string[]): void {
		for (const id of ids) this.writing.set(id, (this.writing.get(id) ?? 0) + 1);
	}

	/**
	 * The database's answers (`{ id, rev }` per written document) to a local
	 * write announced with `writes`: what was sealed for a document is now known
	 * to be stored under the revision given, unless another write of the same
	 * document was under way meanwhile (then it is checked when read).
	 */
	written(ids: string[], replies: unknown[]): void {
		for (const reply of replies) {
			const { id, rev } = (reply ?? {}) as { id?: unknown; rev?: unknown };
			if (typeof id !== 'string' || typeof rev !== 'string' || this.writing.get(id) !== 1) continue;
			const plain = this.cache.get(id);
			if (plain?.local && plain.rev === undefined) plain.rev = rev;
		}
		for (const id of ids) {
			const left = (this.writing.get(id) ?? 0) - 1;
			if (left > 0) this.writing.set(id, left);
			else this.writing.delete(id);
		}
	}

	private hit(stored: Doc): Plain | undefined {
		const plain = this.cache.get(String(stored._id));
		// One restored from a saved index has no payload: its revision names its content.
		const restored = plain?.mark === '' && plain.rev !== undefined && plain.rev === stored._rev;
		if (!plain || (!restored && plain.mark !== payloadMark(stored.payload as string))) return undefined;
		plain.rev = stored._rev;
		return plain;
	}

	private remember(id: string, plain: Plain): Plain {
		this.cache.set(id, plain);
		return plain;
	}

	/** The document is gone from the store: what was kept of it goes too. */
	forget(id: string): void {
		if (!this.writing.has(id)) this.cache.delete(id);
	}

	install(db: TransformableDb): void {
		db.transform({ incoming: (doc) => this.encrypt(doc), outgoing: (doc) => this.decrypt(doc) });
	}
}

/** Reads or creates the key record, derives the key and installs the layer. */
export async function setUpEncryption(
	db: TransformableDb,
	password: string,
	service: CipherService,
	newStoreParams: KeyParams = DEFAULT_KEY_PARAMS
): Promise<DocumentCipher> {
	const { salt, params } = await loadOrCreateKeyRecord(db, newStoreParams);
	const cipher = new DocumentCipher(service, await service.deriveKey(password, salt, params));
	cipher.install(db);
	return cipher;
}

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
import type { CipherService } from './cipherService';

export const CRYPTO_RECORD_ID = '_local/crypto';

/**
 * Fields kept beside the payload. Attachments are the database's own records
 * (stubs in a read document, data in a replicated one): they stay where the
 * database keeps them, so an attachment another client stored survives a
 * local edit of its document instead of vanishing with the next revision.
 */
const BOOKKEEPING = ['_id', '_rev', '_deleted', '_conflicts', '_attachments'] as const;

/** Decrypted documents kept per store, so repeated finders need not decrypt again. */
const CACHE_LIMIT = 20000;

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

/** A decrypted document's content fields, parsed afresh from its JSON text. */
function contentOf(text: string): Doc {
	const plain = JSON.parse(text) as Doc;
	for (const field of Object.keys(plain)) if (field.startsWith('_')) delete plain[field];
	return plain;
}

/** The stored form's fields but the payload, then the content fields. */
function withHead(stored: Doc, content: Doc): Doc {
	const doc: Doc = {};
	for (const [field, value] of Object.entries(stored)) if (field !== 'payload') doc[field] = value;
	return Object.assign(doc, content);
}

export class DocumentCipher {
	// The JSON text is kept rather than the object: every read parses its own
	// copy, so no caller can change what another sees and nothing needs cloning.
	private readonly cache = new Map<string, { rev: string | undefined; text: string }>();

	constructor(
		private readonly service: CipherService,
		private readonly key: Uint8Array
	) {}

	async encrypt(doc: Doc): Promise<Doc> {
		if (isLocal(doc) || isBareDeletion(doc)) return doc;
		const plain: Doc = { ...doc };
		// Replication history and attachments are handed to the database, never part of the content.
		delete plain._revisions;
		delete plain._attachments;
		const stored: Record<string, unknown> = {};
		for (const field of BOOKKEEPING) if (field in doc) stored[field] = doc[field];
		if (doc._revisions) stored._revisions = doc._revisions;
		stored.payload = await this.service.seal(this.key, JSON.stringify(plain));
		return stored;
	}

	/** Gives a fresh document: bookkeeping from the stored form, content from the payload. */
	async decrypt(stored: Doc): Promise<Doc> {
		if (isLocal(stored) || typeof stored.payload !== 'string') return stored;
		const id = String(stored._id);
		let plain = this.cache.get(id);
		if (!plain || plain.rev !== stored._rev) {
			plain = { rev: stored._rev as string | undefined, text: await this.service.open(this.key, stored.payload) };
			this.cache.delete(id);
			this.cache.set(id, plain);
			if (this.cache.size > CACHE_LIMIT) this.cache.delete(this.cache.keys().next().value as string);
		}
		return withHead(stored, contentOf(plain.text));
	}

	/**
	 * The document from the decrypted cache when it holds this revision, without
	 * reading the database: `head` is the stored form's bookkeeping.
	 */
	cached(head: Doc): Doc | undefined {
		const plain = this.cache.get(String(head._id));
		if (!plain || plain.rev !== head._rev) return undefined;
		return withHead(head, contentOf(plain.text));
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

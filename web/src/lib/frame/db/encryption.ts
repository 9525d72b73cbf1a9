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

export class DocumentCipher {
	private readonly cache = new Map<string, { rev: string | undefined; doc: Doc }>();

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

	/**
	 * Gives a fresh top-level object; nested values may be shared with the cache,
	 * so callers outside the database layer get deep copies (see DocumentDB).
	 */
	async decrypt(stored: Doc): Promise<Doc> {
		if (isLocal(stored) || typeof stored.payload !== 'string') return stored;
		const id = String(stored._id);
		let plain = this.cache.get(id);
		if (!plain || plain.rev !== stored._rev) {
			plain = { rev: stored._rev as string | undefined, doc: await this.service.open(this.key, stored.payload) };
			this.cache.delete(id);
			this.cache.set(id, plain);
			if (this.cache.size > CACHE_LIMIT) this.cache.delete(this.cache.keys().next().value as string);
		}
		const doc: Doc = {};
		for (const [field, value] of Object.entries(stored)) if (field !== 'payload') doc[field] = value;
		for (const [field, value] of Object.entries(plain.doc)) if (!field.startsWith('_')) doc[field] = value;
		return doc;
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

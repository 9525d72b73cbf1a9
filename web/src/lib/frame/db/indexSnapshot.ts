// A store's key index and decrypted documents, saved sealed with the store's
// own key so a restart need not read and decrypt every document again.
//
// It lives in an IndexedDB database of its own beside the store's (never
// replicated, never in clear): sealed parts, then a sealed head naming them,
// each part written in a transaction of its own (taking in one large record
// is a task of its own for the page). Each part carries the snapshot's random
// stamp and its place, so parts of different snapshots are never mixed: a
// save cut short leaves parts the head does not name, and nothing usable; a snapshot that does not open under the store's
// key (tampered, or from a store since recreated with a new salt), that names
// another store, or that is ahead of the database is ignored and rebuilt.
import type { Links } from './cipherService';
import type { DocumentCipher } from './encryption';

const STORE = 'snapshot';
const HEAD = 'head';
const partKey = (i: number) => `part:${i}`;
const VERSION = 2;
/** Documents per sealed part: parts open in parallel and parse in short tasks. */
export const PART_SIZE = 250;

/** One document: id, revision, bookkeeping as JSON text (null for just `_id` and `_rev`), links, content (null when not known). */
export type SnapshotDoc = [string, string, string | null, Links, string | null];

export interface Snapshot {
	/** Sequence number of the database the documents are as of. */
	seq: number;
	docs: SnapshotDoc[];
}

interface Head {
	version: number;
	store: string;
	seq: number;
	stamp: string;
	parts: number;
}

/** The snapshot database's name for a store's database. */
export const snapshotDbName = (store: string) => `${store}_index`;

function request<T>(req: IDBRequest<T>): Promise<T> {
	return new Promise((resolve, reject) => {
		req.onsuccess = () => resolve(req.result);
		req.onerror = () => reject(req.error);
	});
}

function openSnapshots(store: string): Promise<IDBDatabase> {
	return new Promise((resolve, reject) => {
		const req = indexedDB.open(snapshotDbName(store), 1);
		req.onupgradeneeded = () => req.result.createObjectStore(STORE);
		req.onsuccess = () => resolve(req.result);
		req.onerror = () => reject(req.error);
		req.onblocked = () => reject(new Error('Snapshot database blocked'));
	});
}

/** Runs `use` in one transaction of an open snapshot database. */
async function inTransaction<T>(idb: IDBDatabase, mode: IDBTransactionMode, use: (s: IDBObjectStore) => Promise<T>): Promise<T> {
	const txn = idb.transaction(STORE, mode);
	const done = new Promise<void>((resolve, reject) => {
		txn.oncomplete = () => resolve();
		txn.onerror = () => reject(txn.error);
		txn.onabort = () => reject(txn.error ?? new Error('Snapshot transaction aborted'));
	});
	const result = use(txn.objectStore(STORE));
	result.catch(() => txn.abort());
	await done;
	return result;
}

/** Runs `use` with the snapshot database open. */
async function withDatabase<T>(store: string, use: (idb: IDBDatabase) => Promise<T>): Promise<T> {
	const idb = await openSnapshots(store);
	try {
		return await use(idb);
	} finally {
		idb.close();
	}
}

/** Runs `use` in one transaction; each record is its own request, so none is one long task to take in. */
const withSnapshots = <T>(store: string, mode: IDBTransactionMode, use: (s: IDBObjectStore) => Promise<T>): Promise<T> =>
	withDatabase(store, (idb) => inTransaction(idb, mode, use));

const randomStamp = () => Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('');

/**
 * A part's text: a line of JSON naming the part and, per document, its id,
 * revision, bookkeeping, links and the length of its content (-1 for none),
 * then the contents one after another. Reading it back parses only that line
 * and takes each content as a slice of the text, never unescaping it.
 */
function partText(stamp: string, part: number, docs: SnapshotDoc[]): string {
	const entries = docs.map(([id, rev, head, links, content]) => [id, rev, head, links, content === null ? -1 : content.length]);
	return JSON.stringify({ stamp, part, docs: entries }) + '\n' + docs.map((doc) => doc[4] ?? '').join('');
}

/** The documents of a part's text; null for one not of this stamp and place, or not whole. */
function partDocs(text: string, stamp: string, part: number): SnapshotDoc[] | null {
	const line = text.indexOf('\n');
	if (line < 0) return null;
	const head = JSON.parse(text.slice(0, line)) as { stamp: unknown; part: unknown; docs: unknown };
	if (head.stamp !== stamp || head.part !== part || !Array.isArray(head.docs)) return null;
	const docs: SnapshotDoc[] = [];
	let at = line + 1;
	for (const [id, rev, bookkeeping, links, length] of head.docs as [string, string, string | null, Links, unknown][]) {
		if (typeof length !== 'number' || at + length > text.length) return null;
		docs.push([id, rev, bookkeeping, links, length < 0 ? null : text.slice(at, (at += length))]);
	}
	return at === text.length ? docs : null;
}

/** Seals and saves the snapshot of `store`, replacing any before; `turn` lets input in between steps. */
export async function saveSnapshot(
	store: string,
	cipher: DocumentCipher,
	snapshot: Snapshot,
	turn: () => Promise<void> | void
): Promise<void> {
	const stamp = randomStamp();
	// Each part goes to be sealed as soon as it is made: handing them all
	// over in one go would copy every text in one long task.
	const sealing: Promise<Uint8Array[]>[] = [];
	for (let from = 0; from < snapshot.docs.length; from += PART_SIZE) {
		await turn();
		const part = cipher.sealTexts([partText(stamp, sealing.length, snapshot.docs.slice(from, from + PART_SIZE))]);
		// Failures are taken up below, once every part is under way.
		part.catch(() => undefined);
		sealing.push(part);
	}
	const head: Head = { version: VERSION, store, seq: snapshot.seq, stamp, parts: sealing.length };
	const [sealedHead] = await cipher.sealTexts([JSON.stringify(head)]);
	const parts = (await Promise.all(sealing)).flat();
	await withDatabase(store, async (idb) => {
		// The old snapshot goes first, so no reader takes new parts for old ones; the head comes last.
		await inTransaction(idb, 'readwrite', async (s) => void s.clear());
		for (let i = 0; i < parts.length; i++) {
			await turn();
			await inTransaction(idb, 'readwrite', async (s) => void s.put(parts[i], partKey(i)));
		}
		await turn();
		await inTransaction(idb, 'readwrite', async (s) => void s.put(sealedHead, HEAD));
	});
}

/**
 * The snapshot saved for `store`, or null when there is none usable (see
 * above); `turn` lets input in between parts.
 */
export async function loadSnapshot(
	store: string,
	cipher: DocumentCipher,
	turn: () => Promise<void> | void
): Promise<Snapshot | null> {
	const sealedHead = await withSnapshots(store, 'readonly', (s) => request(s.get(HEAD)));
	if (!(sealedHead instanceof Uint8Array)) return null;
	const [headText] = await cipher.openTexts([sealedHead]);
	if (headText === null) return null;
	const head = JSON.parse(headText) as Head;
	if (head.version !== VERSION || head.store !== store || typeof head.seq !== 'number' || !(head.parts >= 0)) return null;
	const sealed = await withSnapshots(store, 'readonly', async (s) =>
		Promise.all(Array.from({ length: head.parts }, (_, i) => request(s.get(partKey(i)))))
	);
	if (!sealed.every((part) => part instanceof Uint8Array)) return null;
	const opened = await cipher.openTexts(sealed as Uint8Array[]);
	const docs: SnapshotDoc[] = [];
	for (let i = 0; i < opened.length; i++) {
		await turn();
		const text = opened[i];
		const part = text === null ? null : partDocs(text, head.stamp, i);
		if (part === null) return null;
		for (const doc of part) docs.push(doc);
	}
	return { seq: head.seq, docs };
}

/** Removes the snapshot of `store` (tests, and a store found unusable). */
export async function dropSnapshot(store: string): Promise<void> {
	await withSnapshots(store, 'readwrite', async (s) => void s.clear());
}

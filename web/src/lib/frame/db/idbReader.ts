// Reads every current document of a store's IndexedDB database in a few large
// requests. The database's own `allDocs` and `changes` fetch each document body
// with a request of its own, and at tens of thousands of documents those
// requests, not the decryption, are what keeps the page's thread busy.
//
// The layout read here is that of the document database's IndexedDB adapter
// (version 5), pinned with the package by the lock file: "document-store",
// keyed by id, holds each document's winning revision and whether it is
// deleted; "by-sequence", keyed by sequence number, holds the body of every
// stored revision under `_doc_id_rev` = id + "::" + revision.

import type { RevTree } from './revisions';

/** A document as the database would give it (without attachment data): `_id`, `_rev`, fields. */
export type StoredForm = Record<string, unknown> & { _id: string; _rev: string };

const DOC_STORE = 'document-store';
const BY_SEQ_STORE = 'by-sequence';
/** Bodies per request: large enough that requests are few, small enough that none is a long task. */
const PAGE = 1000;

interface Metadata {
	id: string;
	winningRev: string;
	deletedOrLocal: string;
}

/** Open connections by database name, kept for later reads. */
const connections = new Map<string, Promise<IDBDatabase>>();

/** A connection to the database; one per database, kept open until the database wants it closed. */
function openDatabase(name: string): Promise<IDBDatabase> {
	let connection = connections.get(name);
	if (!connection) {
		connection = connect(name);
		connections.set(name, connection);
		connection.then(
			(idb) => idb.addEventListener('close', () => connections.delete(name)),
			() => connections.delete(name)
		);
	}
	return connection;
}

/** Runs a read on the kept connection, once more on a fresh one when that was closed meanwhile. */
async function reading<T>(name: string, read: (idb: IDBDatabase) => Promise<T>): Promise<T> {
	try {
		return await read(await openDatabase(name));
	} catch (err) {
		connections.delete(name);
		if ((err as { name?: string }).name !== 'InvalidStateError') throw err;
		return read(await openDatabase(name));
	}
}

function connect(name: string): Promise<IDBDatabase> {
	return new Promise((resolve, reject) => {
		const request = indexedDB.open(name);
		request.onerror = () => reject(request.error);
		request.onblocked = () => reject(new Error('Database blocked'));
		request.onupgradeneeded = () => {
			// No such database yet: creating it is the document database's business.
			request.transaction?.abort();
			reject(new Error('No such database'));
		};
		request.onsuccess = () => {
			const idb = request.result;
			// Never stand in the way of the document database upgrading or deleting it.
			idb.onversionchange = () => {
				connections.delete(name);
				idb.close();
			};
			resolve(idb);
		};
	});
}

/**
 * The current revision of every document that is not deleted, in `_id` order,
 * read in one transaction (so from one consistent state of the database).
 * `name` is the IndexedDB database's name ("_pouch_" + the store's name).
 */
export async function readCurrentDocs(name: string): Promise<StoredForm[]> {
	const found = new Map<string, StoredForm>();
	const ids = await readCurrentPages(name, (page) => {
		for (const doc of page) found.set(doc._id, doc);
	});
	return ids.flatMap((id) => (found.has(id) ? [found.get(id)!] : []));
}

/**
 * The current revision of every document that is not deleted, handed to
 * `visit` a page at a time as the pages arrive (in the order the database
 * stored them, not by `_id`), so the caller can work on a page while the next
 * is read; all in one transaction. Settles, once every page is handed over,
 * with the ids of those documents in `_id` order.
 */
export function readCurrentPages(name: string, visit: (page: StoredForm[]) => void): Promise<string[]> {
	return reading(name, (idb) =>
		new Promise<string[]>((resolve, reject) => {
			const txn = idb.transaction([DOC_STORE, BY_SEQ_STORE], 'readonly');
			const winners = new Map<string, string>();
			let failure: unknown = null;
			const take = (page: StoredForm[]) => {
				try {
					visit(page);
				} catch (err) {
					failure ??= err;
					txn.abort();
				}
			};
			// Aborting fails the request under way too: the caller's error is the one told.
			txn.onerror = () => reject(failure ?? txn.error);
			txn.onabort = () => reject(failure ?? txn.error ?? new Error('Read aborted'));
			txn.oncomplete = () => resolve([...winners.keys()]);
			const meta = txn.objectStore(DOC_STORE).getAll();
			meta.onsuccess = () => {
				for (const record of meta.result as Metadata[]) {
					if (record.deletedOrLocal !== '1') winners.set(record.id, record.winningRev);
				}
				readBodies(txn.objectStore(BY_SEQ_STORE), null, winners, take);
			};
		})
	);
}

/** Each document's winning revision and whether it is deleted, in `_id` order, without reading a body. */
export function readRevisions(name: string): Promise<{ id: string; rev: string; deleted: boolean }[]> {
	return reading(name, (idb) =>
		new Promise((resolve, reject) => {
			const txn = idb.transaction([DOC_STORE], 'readonly');
			const meta = txn.objectStore(DOC_STORE).getAll();
			txn.onerror = () => reject(txn.error);
			txn.onabort = () => reject(txn.error ?? new Error('Read aborted'));
			txn.oncomplete = () =>
				resolve(
					(meta.result as Metadata[]).map(({ id, winningRev, deletedOrLocal }) => ({
						id,
						rev: winningRev,
						deleted: deletedOrLocal === '1'
					}))
				);
		})
	);
}

function readBodies(
	store: IDBObjectStore,
	after: IDBValidKey | null,
	winners: Map<string, string>,
	visit: (page: StoredForm[]) => void
): void {
	const range = after === null ? null : IDBKeyRange.lowerBound(after, true);
	const keys = store.getAllKeys(range, PAGE);
	const values = store.getAll(range, PAGE);
	values.onsuccess = () => {
		const bodies = values.result as Record<string, unknown>[];
		// The next page is asked for first, so the database reads it while this one is handed on
		// (both requests answer in order, so the keys are in by now).
		if (bodies.length === PAGE) readBodies(store, (keys.result as IDBValidKey[])[PAGE - 1], winners, visit);
		const page: StoredForm[] = [];
		for (const body of bodies) {
			const idRev = String(body._doc_id_rev);
			const at = idRev.lastIndexOf('::');
			const id = idRev.slice(0, at);
			const rev = idRev.slice(at + 2);
			if (winners.get(id) !== rev) continue;
			const doc: Record<string, unknown> = { _id: id, _rev: rev };
			for (const field in body) if (field !== '_doc_id_rev') doc[field] = body[field];
			// As the database gives them when not asked for attachment data.
			const attachments = doc._attachments as Record<string, Record<string, unknown>> | undefined;
			if (attachments) for (const name in attachments) attachments[name].stub = true;
			page.push(doc as StoredForm);
		}
		if (page.length > 0) visit(page);
	};
}

/**
 * The database's last sequence number and how many stored revisions have a
 * later one than `after`, read together. Each stored revision has a sequence
 * number of its own (nothing here compacts old revisions away), so the count
 * tells how many revisions were written since `after`.
 */
export function sequencesAfter(name: string, after: number): Promise<{ last: number; count: number }> {
	return reading(name, (idb) =>
		new Promise((resolve, reject) => {
			const txn = idb.transaction([BY_SEQ_STORE], 'readonly');
			const store = txn.objectStore(BY_SEQ_STORE);
			const last = store.openKeyCursor(null, 'prev');
			const count = store.count(IDBKeyRange.lowerBound(after, true));
			txn.onerror = () => reject(txn.error);
			txn.onabort = () => reject(txn.error ?? new Error('Read aborted'));
			txn.oncomplete = () => resolve({ last: Number(last.result?.key ?? 0), count: count.result });
		})
	);
}

/** A document record of "document-store": its metadata, the revision tree among it, as JSON text. */
interface MetadataRecord extends Metadata {
	data: string;
}

const treeOf = (record: MetadataRecord | undefined): RevTree | null => {
	if (!record || typeof record.data !== 'string') return null;
	const tree = (JSON.parse(record.data) as { rev_tree?: RevTree }).rev_tree;
	return Array.isArray(tree) ? tree : null;
};

/** The revision trees of these documents (null for one the database does not hold), read in one transaction. */
export function readRevisionTrees(name: string, ids: readonly string[]): Promise<Map<string, RevTree | null>> {
	return reading(name, (idb) =>
		new Promise((resolve, reject) => {
			const txn = idb.transaction([DOC_STORE], 'readonly');
			const store = txn.objectStore(DOC_STORE);
			const requests = ids.map((id) => [id, store.get(id)] as const);
			txn.onerror = () => reject(txn.error);
			txn.onabort = () => reject(txn.error ?? new Error('Read aborted'));
			txn.oncomplete = () => resolve(new Map(requests.map(([id, request]) => [id, treeOf(request.result)])));
		})
	);
}

/** Document records per request of a scan of the trees: each comes with its tree's text, read on the page's thread. */
const TREE_PAGE = 250;

/**
 * Whether a tree's stored text may hold more than one leaf: two sibling nodes
 * (a list of two lists) or a second root. A tree of one line of revisions
 * holds neither, and need not be parsed.
 */
const mayBranch = (data: string) => data.includes('],[') || data.indexOf('"pos"') !== data.lastIndexOf('"pos"');

/**
 * Every document whose revision tree branches, with its tree, a page of
 * records at a time (`visit` is awaited between pages, so the caller can give
 * up the page's thread).
 */
export async function scanBranchedTrees(
	name: string,
	visit: (found: [string, RevTree][]) => Promise<void> | void
): Promise<void> {
	let after: IDBValidKey | null = null;
	for (;;) {
		const page: MetadataRecord[] = await reading(name, (idb) =>
			new Promise((resolve, reject) => {
				const txn = idb.transaction([DOC_STORE], 'readonly');
				const request = txn.objectStore(DOC_STORE).getAll(after === null ? null : IDBKeyRange.lowerBound(after, true), TREE_PAGE);
				txn.onerror = () => reject(txn.error);
				txn.onabort = () => reject(txn.error ?? new Error('Read aborted'));
				txn.oncomplete = () => resolve(request.result as MetadataRecord[]);
			})
		);
		const found: [string, RevTree][] = [];
		for (const record of page) {
			if (record.deletedOrLocal === '1' || typeof record.data !== 'string' || !mayBranch(record.data)) continue;
			const tree = treeOf(record);
			if (tree) found.push([record.id, tree]);
		}
		await visit(found);
		if (page.length < TREE_PAGE) return;
		after = page[page.length - 1].id;
	}
}

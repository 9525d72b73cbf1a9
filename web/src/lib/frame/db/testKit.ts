// Helpers for the document-store tests (node only: never imported by the page).
import { Buffer } from 'node:buffer';
import nacl from 'tweetnacl';
import PouchDB from 'pouchdb-browser';
import memory from 'pouchdb-adapter-memory';
import { argon2id } from 'hash-wasm';
import type { KeyParams } from './cipher';
import { DocumentDB, type DocumentDBOptions } from './DocumentDB';
import type { ConflictRule } from './conflicts';
import type { KeyValueStorage } from './ownWrites';
import { SyncHub, type SyncNotice } from './syncStatus';
import { vi } from 'vitest';
import { InlineCipherService } from './cipherService';

/** Cheap key stretching so a suite can open many stores; the layout is unchanged. */
export const FAST_KEY: KeyParams = { saltLength: 16, memorySize: 8, iterations: 1, parallelism: 1 };
export const PASSWORD = '12345678';
export const TOKEN = 'test-token-1';

PouchDB.plugin(memory);

let counter = 0;
export const uniqueKind = (base: string) => `${base}${Date.now().toString(36)}${++counter}`;

export function testOptions(extra: DocumentDBOptions = {}): DocumentDBOptions {
	return {
		remoteUrl: 'http://127.0.0.1:9/',
		password: PASSWORD,
		keyParams: FAST_KEY,
		cipher: new InlineCipherService(),
		getToken: () => null,
		// Without a server the replication only fails; keep it from retrying often.
		backOff: () => 10 * 60 * 1000,
		...extra
	};
}

/** Every record of every object store of an IndexedDB database. */
export function dumpIndexedDB(name: string): Promise<Record<string, unknown[]>> {
	return new Promise((resolve, reject) => {
		const request = indexedDB.open(name);
		request.onerror = () => reject(request.error);
		request.onsuccess = () => {
			const idb = request.result;
			const names = [...idb.objectStoreNames];
			const out: Record<string, unknown[]> = {};
			if (names.length === 0) {
				idb.close();
				resolve(out);
				return;
			}
			const tx = idb.transaction(names, 'readonly');
			for (const store of names) {
				const all = tx.objectStore(store).getAll();
				all.onsuccess = () => (out[store] = all.result);
			}
			tx.oncomplete = () => {
				idb.close();
				resolve(out);
			};
			tx.onerror = () => reject(tx.error);
		};
	});
}

/** Decrypts a stored payload from the key record alone, without the store's code. */
export async function independentDecrypt(exportString: string, password: string, payload: string) {
	const [saltBase64, params] = JSON.parse(Buffer.from(exportString, 'base64').toString('utf8'));
	const key = await argon2id({
		password: nacl.hash(new Uint8Array(Buffer.from(password, 'utf8'))),
		salt: new Uint8Array(Buffer.from(saltBase64, 'base64')),
		parallelism: params.parallelism,
		iterations: params.iterations,
		memorySize: params.memorySize,
		hashLength: 32,
		outputType: 'binary'
	});
	const full = new Uint8Array(Buffer.from(payload, 'base64'));
	const plain = nacl.secretbox.open(full.subarray(24), full.subarray(0, 24), key);
	if (!plain) throw new Error('independent decrypt failed');
	return JSON.parse(Buffer.from(plain).toString('utf8'));
}

export interface DocServer {
	url: string;
	/** Server-side handle on a database, bypassing HTTP and the token check. */
	db(name: string): PouchDB.Database<Record<string, unknown>>;
	requests: { url: string; authorization: string | undefined }[];
	close(): Promise<void>;
}

export async function startDocServer(): Promise<DocServer> {
	const { startDocServer: start } = await import('../../../../tests/db/docServer.mjs');
	return start({ token: TOKEN });
}

/** An inline cipher that counts the payloads it decrypts. */
export function countingCipher() {
	const cipher = new InlineCipherService();
	const count = { payloads: 0 };
	const read = cipher.read.bind(cipher);
	const readMany = cipher.readMany.bind(cipher);
	vi.spyOn(cipher, 'read').mockImplementation((key, payload) => (count.payloads++, read(key, payload)));
	vi.spyOn(cipher, 'readMany').mockImplementation((key, payloads) => ((count.payloads += payloads.length), readMany(key, payloads)));
	return { cipher, count };
}

/** A local-storage stand-in kept in memory. */
export function memoryStorage(): KeyValueStorage & { data: Map<string, string> } {
	const data = new Map<string, string>();
	return { data, getItem: (key) => data.get(key) ?? null, setItem: (key, value) => void data.set(key, value) };
}

/**
 * One installation syncing with `server`: its own local database (IndexedDB,
 * or memory with `adapter`), its own record of what it wrote and its own
 * notices.
 */
export function syncDevice(server: DocServer, kind: string, adapter?: string, conflictRule?: ConflictRule) {
	const hub = new SyncHub(null);
	const db = new DocumentDB(
		kind,
		testOptions({ remoteUrl: server.url, getToken: () => TOKEN, adapter, ownStorage: memoryStorage(), syncHub: hub, conflictRule })
	);
	const notices = () => {
		let list: SyncNotice[] = [];
		hub.status.subscribe((s) => (list = s.notices))();
		return list;
	};
	/** Replicates both ways once, and waits until what arrived has been looked at. */
	const syncOnce = async () => {
		await db.sync(kind, { live: false, retry: false });
		await db.conflicts.idle();
	};
	return { db, hub, notices, syncOnce };
}

/** Reads the document and writes it back with the change. */
export async function editDoc(db: DocumentDB, id: string, change: Record<string, unknown>) {
	const doc = await db.get(id);
	return (await db.update({ ...doc, ...change }))!;
}

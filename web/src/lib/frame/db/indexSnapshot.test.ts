// @vitest-environment node
import '$lib/frame/db/testEnv';
import { afterEach, describe, expect, it, vi } from 'vitest';
import PouchDB from 'pouchdb-browser';
import { DocumentDB } from './DocumentDB';
import { InlineCipherService } from './cipherService';
import { setUpEncryption } from './encryption';
import { loadSnapshot, PART_SIZE, saveSnapshot, snapshotDbName, type SnapshotDoc } from './indexSnapshot';
import { countingCipher, dumpIndexedDB, FAST_KEY, PASSWORD, testOptions, uniqueKind } from './testKit';

afterEach(() => vi.restoreAllMocks());

const MANY = 700;
const MARKER = '权属-marker-91c2';
const docs = Array.from({ length: MANY }, (_, i) => ({
	_id: `righter_${1700000000000 + i}_s`,
	projectId: i % 2 ? 'odd' : 'even',
	parcelId: `parcel_${i % 100}`,
	name: `${MARKER}${i}`
}));
const ids = (found: { _id: string }[]) => found.map((doc) => doc._id);
const options = (extra = {}) => testOptions({ indexSaveDelayMs: 0, ...extra });

/** A store of MANY documents whose key index has been saved. */
async function savedStore() {
	const kind = uniqueKind('righter');
	const writer = new DocumentDB(kind, options());
	await writer.bulkDocs(docs.map((doc) => ({ ...doc })));
	expect(await writer.findByProjectId('odd')).toHaveLength(MANY / 2);
	await writer.indexSaved();
	return { kind, writer };
}

/** A cipher with the store's own key, as the store sets it up. */
async function storeCipher(name: string) {
	return setUpEncryption(new PouchDB(name) as never, PASSWORD, new InlineCipherService(), FAST_KEY);
}

/** How many stored bodies a handle reads back from IndexedDB while `run` runs. */
async function bodiesRead(run: () => Promise<void>): Promise<number> {
	let bodies = 0;
	for (const method of ['get', 'getAll'] as const) {
		const read = IDBObjectStore.prototype[method];
		const counted = function (this: IDBObjectStore, ...args: never[]) {
			const request = (read as (...a: never[]) => IDBRequest).apply(this, args);
			if (this.name === 'by-sequence') request.addEventListener('success', () => (bodies += [].concat(request.result ?? []).length));
			return request;
		};
		vi.spyOn(IDBObjectStore.prototype, method).mockImplementation(counted as never);
	}
	const cursor = IDBIndex.prototype.get;
	vi.spyOn(IDBIndex.prototype, 'get').mockImplementation(function (this: IDBIndex, key) {
		if (this.objectStore.name === 'by-sequence') bodies++;
		return cursor.call(this, key);
	});
	await run();
	return bodies;
}

describe('saved key index', () => {
	it('is sealed: nothing of the documents is in clear on disk', async () => {
		const { writer } = await savedStore();
		const dump = JSON.stringify(await dumpIndexedDB(snapshotDbName(writer.name)), (_, value) =>
			value instanceof Uint8Array ? new TextDecoder('latin1').decode(value) : value
		);
		expect(dump.length).toBeGreaterThan(MANY * 50);
		// A value as clear JSON would hold it, quoted (and escaped in the dump): a bare three-letter
		// text turns up by chance in that many random bytes about once in a few hundred runs.
		for (const clear of [MARKER, '\\"odd\\"', 'parcel_', docs[5]._id]) expect(dump).not.toContain(clear);
	});

	it('lets a reopened store answer without reading or decrypting a document', async () => {
		const { kind } = await savedStore();
		const { cipher, count } = countingCipher();
		const reopened = new DocumentDB(kind, options({ cipher }));
		let odd: { _id: string; name?: unknown }[] = [];
		const bodies = await bodiesRead(async () => {
			odd = await reopened.findByProjectId('odd');
		});
		expect(ids(odd)).toEqual(ids(docs.filter((_, i) => i % 2)));
		expect(odd[0].name).toBe(`${MARKER}1`);
		expect(await reopened.findByParcelId('parcel_7')).toEqual(
			await Promise.all(ids(docs.filter((_, i) => i % 100 === 7)).map((id) => reopened.get(id)))
		);
		expect(bodies).toBe(0);
		expect(count.payloads).toBe(0);
	});

	it('behind the database: the changes since it was saved are read on top of it', async () => {
		const { kind, writer } = await savedStore();
		await writer.update({ ...(await writer.get(docs[1]._id)), projectId: 'even', name: 'moved' });
		await writer.remove(await writer.get(docs[3]._id));
		await writer.insert({ _id: 'righter_1800000000000_n', projectId: 'odd' });
		const { cipher, count } = countingCipher();
		const reopened = new DocumentDB(kind, options({ cipher }));
		const odd = await reopened.findByProjectId('odd');
		expect(ids(odd)).toEqual([...ids(docs.filter((_, i) => i % 2 && i !== 1 && i !== 3)), 'righter_1800000000000_n']);
		expect((await reopened.findByProjectId('even')).find((doc) => doc._id === docs[1]._id)?.name).toBe('moved');
		expect(count.payloads).toBeLessThanOrEqual(2);
	});

	// Each case replaces or spoils the saved index of a store holding `docs`;
	// the store must then ignore it, read every document and answer as stored.
	const bogus = (seq: number): { seq: number; docs: SnapshotDoc[] } => ({
		seq,
		docs: [[docs[0]._id, '1-bogus', null, { projectId: 'bogus' }, JSON.stringify({ projectId: 'bogus' })]]
	});
	it.each([
		[
			'a part altered on disk',
			async (name: string) => {
				const idb = await open(snapshotDbName(name));
				const part = await request<Uint8Array>(idb.transaction('snapshot').objectStore('snapshot').get('part:0'));
				part[40] ^= 1;
				await request(idb.transaction('snapshot', 'readwrite').objectStore('snapshot').put(part, 'part:0'));
				idb.close();
			}
		],
		[
			'one naming another store',
			async (name: string) => {
				const cipher = await storeCipher(name);
				// Saved under the other store's name, then moved beside this one.
				await saveSnapshot(name + 'x', cipher, bogus(1), () => undefined);
				await copySnapshot(name + 'x', name);
			}
		],
		['one ahead of the database', async (name: string) => saveSnapshot(name, await storeCipher(name), bogus(1e9), () => undefined)],
		[
			"one sealed with another store's key",
			async (name: string) => {
				const other = new DocumentDB(uniqueKind('righter'), options());
				await other.bulkDocs(docs.map((doc) => ({ ...doc, projectId: 'bogus' })));
				await other.findByProjectId('bogus');
				await other.indexSaved();
				await copySnapshot(other.name, name);
			}
		]
	] as const)('%s is ignored and the index rebuilt', async (_, spoil) => {
		const { kind, writer } = await savedStore();
		await spoil(writer.name);
		const { cipher, count } = countingCipher();
		const reopened = new DocumentDB(kind, options({ cipher }));
		expect(await reopened.findByProjectId('bogus')).toEqual([]);
		expect(ids(await reopened.findByProjectId('even'))).toEqual(ids(docs.filter((_, i) => i % 2 === 0)));
		expect(count.payloads).toBe(MANY);
		// And saved afresh, so the next opening needs no reading.
		await reopened.indexSaved();
		const third = countingCipher();
		expect(await new DocumentDB(kind, options({ cipher: third.cipher })).findByProjectId('odd')).toHaveLength(MANY / 2);
		expect(third.count.payloads).toBe(0);
	});

	it('a snapshot round-trips through its own sealing, and opens under no other key', async () => {
		const name = 'vqz_' + uniqueKind('lqz');
		const cipher = await storeCipher(name);
		// Contents of every length and script, one not known, and a part boundary crossed.
		const contents = ['{"righterId":"r"}', '{}', JSON.stringify({ name: '王五🌲', note: 'a\nb"c' }), null, '{"x":"' + 'y'.repeat(5000) + '"}'];
		const snapshot = {
			seq: 3,
			docs: Array.from({ length: PART_SIZE + 3 }, (_, i): SnapshotDoc => [
				`a${i}`,
				'1-x',
				i % 2 ? null : JSON.stringify({ _id: `a${i}`, _rev: '1-x', _deleted: false }),
				{ righterId: 'r' },
				contents[i % contents.length]
			])
		};
		await saveSnapshot(name, cipher, snapshot, () => undefined);
		expect(await loadSnapshot(name, cipher, () => undefined)).toEqual(snapshot);
		const stranger = await storeCipher('vqz_' + uniqueKind('lqz'));
		expect(await loadSnapshot(name, stranger, () => undefined)).toBeNull();
	});
});

describe('documents kept in clear', () => {
	it('every document restored stays kept, however many the store holds', async () => {
		const cipher = await storeCipher('vqz_' + uniqueKind('parcel'));
		// More than a cache of a fixed size once held: a read in `_id` order then decrypted them all again.
		const count = 25000;
		for (let i = 0; i < count; i++) cipher.restore(`p${i}`, '1-a', true, { content: `{"n":${i}}`, links: {} });
		const kept = Array.from({ length: count }, (_, i) => cipher.cached(`p${i}`, '1-a', JSON.stringify({ _id: `p${i}`, _rev: '1-a' })));
		expect(kept.filter((doc) => doc === undefined)).toHaveLength(0);
		expect(kept[count - 1]).toMatchObject({ _id: `p${count - 1}`, n: count - 1 });
	});
});

function request<T>(req: IDBRequest): Promise<T> {
	return new Promise((resolve, reject) => {
		req.onsuccess = () => resolve(req.result as T);
		req.onerror = () => reject(req.error);
	});
}

function open(name: string): Promise<IDBDatabase> {
	return request(indexedDB.open(name));
}

/** Replaces the saved index of store `to` with that of store `from`, record for record. */
async function copySnapshot(from: string, to: string) {
	const source = await open(snapshotDbName(from));
	const store = source.transaction('snapshot').objectStore('snapshot');
	const [keys, values] = await Promise.all([request<IDBValidKey[]>(store.getAllKeys()), request<unknown[]>(store.getAll())]);
	source.close();
	const target = await open(snapshotDbName(to));
	const txn = target.transaction('snapshot', 'readwrite');
	txn.objectStore('snapshot').clear();
	keys.forEach((key, i) => txn.objectStore('snapshot').put(values[i], key));
	await new Promise((resolve) => (txn.oncomplete = resolve));
	target.close();
}

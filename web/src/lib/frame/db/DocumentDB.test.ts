// @vitest-environment node
import '$lib/frame/db/testEnv';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Buffer } from 'node:buffer';
import { DocumentDB } from './DocumentDB';
import { InlineCipherService } from './cipherService';
import { CRYPTO_RECORD_ID, DocumentCipher } from './encryption';
import { countingCipher, dumpIndexedDB, FAST_KEY, independentDecrypt, PASSWORD, testOptions, uniqueKind } from './testKit';

const MARKER = '林地所有权-marker-7f3a';

async function storedRecords(db: DocumentDB) {
	await db.ready;
	return dumpIndexedDB('_pouch_' + db.name);
}

function byId(dump: Record<string, unknown[]>, id: string) {
	return (dump['by-sequence'] as Record<string, unknown>[]).filter((r) => String(r._doc_id_rev).startsWith(id + '::'));
}

afterEach(() => vi.restoreAllMocks());

describe('DocumentDB encryption at rest', () => {
	it('keeps only _id, _rev and payload in IndexedDB, readable by an independent decrypt', async () => {
		const db = new DocumentDB(uniqueKind('parcel'), testOptions());
		const doc = { _id: 'parcel_1_a', projectId: 'project_1', note: MARKER, polygon: { type: 'Feature' } };
		const reply = await db.insert({ ...doc });
		expect(reply?.ok).toBe(true);

		const dump = await storedRecords(db);
		expect(JSON.stringify(dump)).not.toContain(MARKER);
		expect(JSON.stringify(dump)).not.toContain('project_1');
		const [stored] = byId(dump, 'parcel_1_a');
		const fields = Object.keys(stored).filter((k) => k !== '_doc_id_rev');
		expect(fields.sort()).toEqual(['_id', '_rev', 'payload'].filter((k) => k in stored).sort());
		expect(fields).toContain('payload');
		expect(fields.every((k) => ['_id', '_rev', 'payload'].includes(k))).toBe(true);

		const keyRecord = (dump['local-store'] as Record<string, unknown>[]).find((r) => r._id === CRYPTO_RECORD_ID);
		expect(keyRecord).toBeDefined();
		const plain = await independentDecrypt(String(keyRecord!.exportString), PASSWORD, String(stored.payload));
		expect(plain).toMatchObject(doc);

		expect(await db.get('parcel_1_a')).toEqual({ ...doc, _rev: reply!.rev });
	});

	it('writes nothing in clear when a write races the key set-up', async () => {
		let releaseKey!: () => void;
		const gate = new Promise<void>((resolve) => (releaseKey = resolve));
		const cipher = new InlineCipherService();
		const derive = cipher.deriveKey.bind(cipher);
		vi.spyOn(cipher, 'deriveKey').mockImplementation(async (...args) => {
			await gate;
			return derive(...args);
		});
		const db = new DocumentDB(uniqueKind('righter'), testOptions({ cipher }));
		const write = db.insert({ _id: 'righter_1_a', name: MARKER });
		const bulk = db.bulkDocs([{ _id: 'righter_2_b', name: MARKER }]);
		await new Promise((resolve) => setTimeout(resolve, 30));
		expect(JSON.stringify(await dumpIndexedDB('_pouch_' + db.name))).not.toContain(MARKER);
		releaseKey();
		expect((await write)?.ok).toBe(true);
		await bulk;
		const dump = await storedRecords(db);
		expect(byId(dump, 'righter_1_a')).toHaveLength(1);
		expect(byId(dump, 'righter_2_b')).toHaveLength(1);
		expect(JSON.stringify(dump)).not.toContain(MARKER);
	});

	it('reopens an existing store with its own salt and a fresh cipher', async () => {
		const kind = uniqueKind('lqz');
		const first = new DocumentDB(kind, testOptions());
		await first.insert({ _id: 'lqz_1', qzh: MARKER });
		const again = new DocumentDB(kind, testOptions({ cipher: new InlineCipherService(), keyParams: { ...FAST_KEY, iterations: 2 } }));
		expect((await again.get('lqz_1')).qzh).toBe(MARKER);
		const wrong = new DocumentDB(kind, testOptions({ cipher: new InlineCipherService(), password: '00000000' }));
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		await expect(wrong.get('lqz_1')).rejects.toThrow('Could not decrypt!');
		expect(error).toHaveBeenCalledWith('Error getting document:', expect.anything());
	});

	it('hands out copies, so changing a result cannot change what later reads see', async () => {
		const db = new DocumentDB(uniqueKind('parcel'), testOptions());
		await db.insert({ _id: 'p1', projectId: 'a', polygon: { properties: { id: 'p1' } } });
		const first = await db.get('p1');
		(first.polygon as { properties: { id: string } }).properties.id = 'changed';
		const [found] = await db.findByProjectId('a');
		(found.polygon as { properties: { id: string } }).properties.id = 'changed too';
		expect(await db.get('p1')).toMatchObject({ polygon: { properties: { id: 'p1' } } });
	});
});

describe('DocumentDB operations', () => {
	async function seeded() {
		const db = new DocumentDB(uniqueKind('protocol'), testOptions());
		const ids = Array.from({ length: 15 }, (_, i) => `protocol_${1700000000000 + i}_x`);
		// Inserted out of order: results must still come by _id.
		for (let i = ids.length - 1; i >= 0; i--) {
			await db.insert({ _id: ids[i], projectId: i % 2 ? 'odd' : 'even', righterId: 'r' + (i % 3) });
		}
		return { db, ids };
	}

	it('find takes $skip and $limit out of the selector and pages by _id', async () => {
		const { db, ids } = await seeded();
		const selector: Record<string, unknown> = { projectId: { $exists: true }, $limit: 10 };
		const page = await db.find(selector);
		expect(page.docs.map((d) => d._id)).toEqual(ids.slice(0, 10));
		expect(selector).toEqual({ projectId: { $exists: true } });

		const next = await db.find({ projectId: { $exists: true }, $skip: 10, $limit: 10 });
		expect(next.docs.map((d) => d._id)).toEqual(ids.slice(10));
		// Non-numeric paging values are ignored rather than passed on.
		const all = await db.find({ projectId: 'even', $limit: '3' });
		expect(all.docs.map((d) => d._id)).toEqual(ids.filter((_, i) => i % 2 === 0));
	});

	it.each([
		['findByProjectId', 'odd', (i: number) => i % 2 === 1],
		['findByRighterId', 'r2', (i: number) => i % 3 === 2],
		['findByParcelId', 'nobody', () => false]
	] as const)('%s(%s) gives the matching documents in _id order', async (finder, value, wanted) => {
		const { db, ids } = await seeded();
		const docs = await db[finder](value);
		expect(docs.map((d) => d._id)).toEqual(ids.filter((_, i) => wanted(i)));
	});

	it('finders give every match however many, across scan pages', async () => {
		const db = new DocumentDB(uniqueKind('parcel'), testOptions());
		const docs = Array.from({ length: 1300 }, (_, i) => ({
			_id: `parcel_${1700000000000 + i}_z`,
			projectId: i % 40 === 0 ? 'rare' : 'common'
		}));
		await db.bulkDocs(docs);
		const rare = await db.findByProjectId('rare');
		expect(rare.map((d) => d._id)).toEqual(docs.filter((d) => d.projectId === 'rare').map((d) => d._id));
		expect(await db.findByProjectId('common')).toHaveLength(1300 - 33);
		const page = await db.find({ projectId: 'rare', $skip: 30, $limit: 2 });
		expect(page.docs.map((d) => d._id)).toEqual([docs[1200]._id, docs[1240]._id]);
	});

	it('finders follow every change: new documents, moved keys, deletions, and a second handle\'s writes', async () => {
		const { db, ids } = await seeded();
		expect((await db.findByRighterId('r0')).map((d) => d._id)).toEqual(ids.filter((_, i) => i % 3 === 0));

		await db.insert({ _id: 'protocol_1800000000000_n', projectId: 'odd', righterId: 'r0' });
		const moved = await db.get(ids[0]);
		moved.righterId = 'r1';
		await db.update(moved);
		const gone = await db.get(ids[3]);
		await db.remove(gone);
		// Another handle on the same database stands for what replication writes.
		const other = new DocumentDB(db.kind, testOptions());
		await other.insert({ _id: 'protocol_1900000000000_o', righterId: 'r0' });

		expect((await db.findByRighterId('r0')).map((d) => d._id)).toEqual([
			...ids.filter((_, i) => i % 3 === 0 && i !== 0 && i !== 3),
			'protocol_1800000000000_n',
			'protocol_1900000000000_o'
		]);
		expect((await db.findByRighterId('r1')).map((d) => d._id)).toContain(ids[0]);
		expect((await db.findByProjectId('odd')).map((d) => d._id)).toContain('protocol_1800000000000_n');
		// Listing and queries see the same.
		expect((await db.bulkGet()).map((d) => d._id)).toEqual([
			...ids.filter((_, i) => i !== 3),
			'protocol_1800000000000_n',
			'protocol_1900000000000_o'
		]);
		const r0 = await db.find({ righterId: 'r0', $skip: 1 });
		expect(r0.docs.map((d) => d._id)).toEqual([...ids.filter((_, i) => i % 3 === 0 && i !== 0 && i !== 3).slice(1), 'protocol_1800000000000_n', 'protocol_1900000000000_o']);
		await other.update({ ...(await other.get('protocol_1900000000000_o')), righterId: 'r2' });
		expect((await db.find({ righterId: 'r0', $limit: 100 })).docs.map((d) => d._id)).not.toContain('protocol_1900000000000_o');
		expect((await db.bulkGet()).find((d) => d._id === 'protocol_1900000000000_o')?.righterId).toBe('r2');
	});

	/** Counts the payloads a cipher service is asked to decrypt. */
	it('a lookup reads only its matches, not the whole store', async () => {
		const kind = uniqueKind('righter');
		await new DocumentDB(kind, testOptions()).bulkDocs(
			Array.from({ length: 600 }, (_, i) => ({ _id: `righter_${1700000000000 + i}_r`, parcelId: `parcel_${i % 300}` }))
		);
		// A fresh handle knows nothing in clear: its first lookup decrypts every document once.
		const { cipher, count } = countingCipher();
		const db = new DocumentDB(kind, testOptions({ cipher }));
		expect(await db.findByParcelId('parcel_0')).toHaveLength(2);
		expect(count.payloads).toBe(600);
		for (let parcel = 1; parcel <= 20; parcel++) expect(await db.findByParcelId(`parcel_${parcel}`)).toHaveLength(2);
		expect(count.payloads).toBe(600);
	});

	// More writes than a page of the change feed, so the index is built from the
	// stored revisions and what this handle sealed, not by reading every body.
	const MANY = 700;
	const many = (project: (i: number) => string) =>
		Array.from({ length: MANY }, (_, i) => ({ _id: `parcel_${1700000000000 + i}_m`, projectId: project(i), n: i }));

	it('decrypts nothing to index what it wrote itself, and reads back what others changed', async () => {
		const { cipher, count } = countingCipher();
		const db = new DocumentDB(uniqueKind('parcel'), testOptions({ cipher }));
		const docs = many((i) => (i % 2 ? 'odd' : 'even'));
		await db.bulkDocs(docs);
		await db.update({ ...(await db.get(docs[1]._id)), projectId: 'even' });
		// Another handle on the same database, with its own cipher, stands for another writer.
		const other = new DocumentDB(db.kind, testOptions());
		await other.update({ ...(await other.get(docs[3]._id)), projectId: 'even', n: 'moved' });
		await other.remove(await other.get(docs[4]._id));
		await other.insert({ _id: 'parcel_1800000000000_o', projectId: 'even' });
		count.payloads = 0;

		const even = await db.findByProjectId('even');
		const expected = docs.filter((_, i) => (i % 2 === 0 || i === 1 || i === 3) && i !== 4).map((d) => d._id);
		expect(even.map((d) => d._id)).toEqual([...expected, 'parcel_1800000000000_o']);
		expect(even.find((d) => d._id === docs[3]._id)?.n).toBe('moved');
		expect(count.payloads).toBe(2);
		expect(await db.findByProjectId('odd')).toHaveLength(MANY / 2 - 2);
	});

	const bump = (rev: string, mark: string) => `${Number(rev.split('-')[0]) + 1}-${mark.repeat(32)}`;
	const history = (rev: string, mark: string) => ({ start: Number(rev.split('-')[0]) + 1, ids: [mark.repeat(32), rev.split('-')[1]] });

	it('two writes of one document at once: the index holds what was stored, not what was sealed last', async () => {
		const db = new DocumentDB(uniqueKind('parcel'), testOptions());
		const docs = many(() => 'p');
		await db.bulkDocs(docs);
		const current = await db.get(docs[0]._id);
		const replies = await Promise.all([
			db.update({ ...current, projectId: 'first' }),
			db.update({ ...current, projectId: 'second' })
		]);
		const stored = replies.findIndex((reply) => reply?.ok);
		const [kept, lost] = stored === 0 ? ['first', 'second'] : ['second', 'first'];
		expect((await db.findByProjectId(kept)).map((d) => d._id)).toEqual([docs[0]._id]);
		expect(await db.findByProjectId(lost)).toEqual([]);
	});

	it('a replicated revision that loses a conflict is not taken for the stored document', async () => {
		const db = new DocumentDB(uniqueKind('parcel'), testOptions());
		await db.bulkDocs(many(() => 'p'));
		const local = await db.ready;
		const revision = (hash: string, projectId: string) => ({
			_id: 'parcel_1900000000000_c',
			_rev: `1-${hash}`,
			_revisions: { start: 1, ids: [hash] },
			projectId
		});
		// The higher revision wins; the lower one arrives, and is sealed, last.
		const writeReplicated = (doc: Record<string, unknown>) =>
			(local as unknown as { bulkDocs(d: unknown[], o: unknown): Promise<unknown> }).bulkDocs([doc], { new_edits: false });
		await writeReplicated(revision('f'.repeat(32), 'winner'));
		await writeReplicated(revision('0'.repeat(32), 'loser'));
		expect((await db.findByProjectId('winner')).map((d) => d._id)).toEqual(['parcel_1900000000000_c']);
		expect(await db.findByProjectId('loser')).toEqual([]);
	});

	it('what this handle wrote is indexed from the database\'s answers, without reading revisions or bodies back', async () => {
		const { cipher, count } = countingCipher();
		const db = new DocumentDB(uniqueKind('parcel'), testOptions({ cipher }));
		const docs = many((i) => (i % 2 ? 'odd' : 'even'));
		await db.bulkDocs(docs.slice(0, 400));
		await db.bulkDocs(docs.slice(400));
		await db.update({ ...(await db.get(docs[1]._id)), projectId: 'even' });
		// Records read back from IndexedDB, by object store.
		const records: Record<string, number> = {};
		for (const method of ['get', 'getAll'] as const) {
			const read = IDBObjectStore.prototype[method];
			const counted = function (this: IDBObjectStore, ...args: never[]) {
				const request = (read as (...a: never[]) => IDBRequest).apply(this, args);
				request.addEventListener('success', () => {
					const found = ([] as unknown[]).concat(request.result ?? []).length;
					records[this.name] = (records[this.name] ?? 0) + found;
				});
				return request;
			};
			vi.spyOn(IDBObjectStore.prototype, method).mockImplementation(counted as never);
		}
		count.payloads = 0;
		const even = await db.findByProjectId('even');
		expect(even.map((d) => d._id)).toEqual(docs.filter((_, i) => i % 2 === 0 || i === 1).map((d) => d._id));
		expect(records['document-store'] ?? 0).toBe(0);
		expect(records['by-sequence'] ?? 0).toBe(0);
		expect(count.payloads).toBe(0);
	});

	it('another handle writing between this handle\'s writes is noticed, and its documents found', async () => {
		const db = new DocumentDB(uniqueKind('parcel'), testOptions());
		const other = new DocumentDB(db.kind, testOptions());
		const docs = many(() => 'p');
		await Promise.all([
			db.bulkDocs(docs.slice(0, 350)),
			other.insert({ _id: 'parcel_1800000000000_o', projectId: 'p' }),
			db.bulkDocs(docs.slice(350))
		]);
		await db.insert({ _id: 'parcel_1900000000000_n', projectId: 'p' });
		expect((await db.findByProjectId('p')).map((d) => d._id)).toEqual([...docs.map((d) => d._id), 'parcel_1800000000000_o', 'parcel_1900000000000_n']);
	});

	it.each([
		['an edit following the stored revision', (rev: string) => ({ _rev: bump(rev, 'b'), _revisions: history(rev, 'b'), projectId: 'moved' }), 'moved'],
		['a deletion', (rev: string) => ({ _rev: bump(rev, 'd'), _revisions: history(rev, 'd'), _deleted: true }), null],
		['a conflicting first revision that loses', () => ({ _rev: '1-' + '0'.repeat(32), _revisions: { start: 1, ids: ['0'.repeat(32)] }, projectId: 'lost' }), 'p'],
		['a conflicting branch that wins', () => ({ _rev: '2-' + 'e'.repeat(32), _revisions: { start: 2, ids: ['e'.repeat(32), '1'.repeat(32)] }, projectId: 'won' }), 'won']
	] as const)('a replicated revision, %s, leaves the document as the database serves it', async (_, revision, project) => {
		const db = new DocumentDB(uniqueKind('parcel'), testOptions());
		const id = 'parcel_1700000000000_r';
		const reply = await db.insert({ _id: id, projectId: 'p' });
		const local = (await db.ready) as unknown as { bulkDocs(d: unknown[], o: unknown): Promise<unknown> };
		await local.bulkDocs([{ _id: id, ...revision(reply!.rev) }], { new_edits: false });
		const found = (await db.bulkGet()).filter((d) => d._id === id);
		expect(found.map((d) => d.projectId)).toEqual(project === null ? [] : [project]);
		if (project !== null) expect(found).toEqual([await db.get(id)]);
		expect((await db.findByProjectId('p')).map((d) => d._id)).toEqual(project === 'p' ? [id] : []);
	});

	it('a fresh handle finds what is stored as the database gives it, attachment stubs included', async () => {
		const kind = uniqueKind('righter');
		const writer = new DocumentDB(kind, testOptions());
		const data = Buffer.from('证明').toString('base64');
		await writer.insert({ _id: 'righter_1_a', projectId: 'p', _attachments: { 'a.txt': { content_type: 'text/plain', data } } });
		await writer.insert({ _id: 'righter_2_b', projectId: 'p' });
		const reader = new DocumentDB(kind, testOptions());
		const found = await reader.findByProjectId('p');
		expect(found).toEqual([await reader.get('righter_1_a'), await reader.get('righter_2_b')]);
		expect(found[0]._attachments).toMatchObject({ 'a.txt': { stub: true, content_type: 'text/plain' } });
	});

	it('bulkGet lists every document by _id', async () => {
		const { db, ids } = await seeded();
		expect((await db.bulkGet()).map((d) => d._id)).toEqual(ids);
	});

	it('logs failed writes and gives nothing; reads reject', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const db = new DocumentDB(uniqueKind('bdcqz'), testOptions());
		const first = await db.insert({ _id: 'b1', v: 1 });
		expect(await db.insert({ _id: 'b1', v: 2 })).toBeUndefined();
		expect(error).toHaveBeenCalledWith('Error inserting document:', expect.objectContaining({ status: 409 }));
		expect(await db.update({ _id: 'b1', _rev: '1-0000', v: 3 })).toBeUndefined();
		expect(error).toHaveBeenCalledWith('Error updating document:', expect.objectContaining({ status: 409 }));
		expect(await db.remove({ _id: 'b1' })).toBeUndefined();
		expect(error).toHaveBeenCalledWith('Error removing document:', expect.anything());
		await expect(db.get('missing')).rejects.toMatchObject({ status: 404 });
		expect((await db.get('b1')).v).toBe(1);

		expect((await db.remove({ _id: 'b1', _rev: first!.rev }))?.ok).toBe(true);
		await expect(db.get('b1')).rejects.toMatchObject({ status: 404 });
	});
});

// @vitest-environment node
// The readers in idbReader go past the document database's API to its own
// IndexedDB records. These tests hold what they read against what the
// database itself answers for the same documents, so a version of the
// database that stores its records otherwise fails here, not in the stores.
import '$lib/frame/db/testEnv';
import { beforeAll, describe, expect, it } from 'vitest';
import { Buffer } from 'node:buffer';
import PouchDB from 'pouchdb-browser';
import { readCurrentDocs, readCurrentPages, readRevisions, readRevisionTrees, scanBranchedTrees, sequencesAfter } from './idbReader';
import { leavesOf } from './revisions';
import { uniqueKind } from './testKit';

type Doc = Record<string, unknown>;
const db = new PouchDB<Doc>(uniqueKind('layout'));
const idbName = () => PouchDB.prefix + db.name;
const ids: string[] = [];
/** Revisions the database stored, each under a sequence number of its own. */
let revisions = 0;

async function write(docs: Doc[], newEdits = true) {
	const replies = (await db.bulkDocs(docs, { new_edits: newEdits })) as { ok?: boolean }[];
	revisions += newEdits ? replies.filter((reply) => reply.ok).length : docs.length;
	for (const doc of docs) if (!ids.includes(String(doc._id))) ids.push(String(doc._id));
}

const revision = (pos: number, hash: string, parents: string[] = []) => ({ start: pos, ids: [hash, ...parents] });

beforeAll(async () => {
	// Documents of every kind the stores meet: plain, edited, deleted, with an
	// attachment, in conflict (replicated branches), and a local record.
	await write(Array.from({ length: 1200 }, (_, i) => ({ _id: `parcel_${1700000000000 + i}_a`, projectId: `p${i % 7}`, n: i })));
	const edited = await db.get('parcel_1700000000005_a');
	await write([{ ...edited, n: 'edited' }]);
	const gone = await db.get('parcel_1700000000006_a');
	await write([{ ...gone, _deleted: true }]);
	await write([{ _id: 'righter_1_b', name: '王五', _attachments: { 'a.txt': { content_type: 'text/plain', data: Buffer.from('证明').toString('base64') } } }]);
	const hash = (c: string) => c.repeat(32);
	await write(
		[
			{ _id: 'parcel_1800000000000_c', _rev: `1-${hash('1')}`, _revisions: revision(1, hash('1')), examineState: 0 },
			{ _id: 'parcel_1800000000000_c', _rev: `2-${hash('b')}`, _revisions: revision(2, hash('b'), [hash('1')]), examineState: 2 },
			{ _id: 'parcel_1800000000000_c', _rev: `2-${hash('c')}`, _revisions: revision(2, hash('c'), [hash('1')]), examineState: 3 },
			{ _id: 'parcel_1800000000001_d', _rev: `1-${hash('e')}`, _revisions: revision(1, hash('e')), examineState: 1 },
			{ _id: 'parcel_1800000000001_d', _rev: `1-${hash('f')}`, _revisions: revision(1, hash('f')), examineState: 4 }
		],
		false
	);
	await db.put({ _id: '_local/checkpoint', seq: 3 });
});

describe('the document database\'s IndexedDB layout, as the stores read it', () => {
	it('is the adapter version the readers were written for', async () => {
		const idb = await new Promise<IDBDatabase>((resolve, reject) => {
			const request = indexedDB.open(idbName());
			request.onsuccess = () => resolve(request.result);
			request.onerror = () => reject(request.error);
		});
		const stores = [...idb.objectStoreNames];
		idb.close();
		expect(idb.version).toBe(5);
		expect(stores).toEqual(expect.arrayContaining(['document-store', 'by-sequence']));
	});

	it('current documents: those the database lists, with their fields and attachment stubs', async () => {
		const { rows } = await db.allDocs({ include_docs: true });
		expect(await readCurrentDocs(idbName())).toEqual(rows.map((row) => row.doc));
	});

	it('current documents by pages: each one once, in more than one page, the ids in `_id` order', async () => {
		const { rows } = await db.allDocs({ include_docs: true });
		const pages: Doc[][] = [];
		const order = await readCurrentPages(idbName(), (page) => void pages.push(page));
		expect(pages.length).toBeGreaterThan(1);
		const byId = (a: Doc, b: Doc) => (String(a._id) < String(b._id) ? -1 : 1);
		expect(pages.flat().sort(byId)).toEqual(rows.map((row) => row.doc));
		expect(order).toEqual(rows.map((row) => row.id));
	});

	it('current documents by pages: a page the caller cannot take ends the read with its error', async () => {
		let calls = 0;
		const failing = readCurrentPages(idbName(), () => {
			calls++;
			throw new Error('page refused');
		});
		await expect(failing).rejects.toThrow('page refused');
		expect(calls).toBe(1);
	});

	it('revisions: each document\'s winning revision, deleted ones marked', async () => {
		const { results } = (await db.changes({ since: 0 })) as unknown as { results: { id: string; changes: { rev: string }[]; deleted?: boolean }[] };
		const expected = results
			.map(({ id, changes, deleted }) => ({ id, rev: changes[0].rev, deleted: deleted === true }))
			.sort((a, b) => (a.id < b.id ? -1 : 1));
		expect(expected.filter((doc) => doc.deleted)).toHaveLength(1);
		expect(await readRevisions(idbName())).toEqual(expected);
	});

	it('sequences: the last is the database\'s, and each stored revision has one of its own', async () => {
		const { update_seq } = await db.info();
		expect(await sequencesAfter(idbName(), 0)).toEqual({ last: update_seq, count: revisions });
		expect(await sequencesAfter(idbName(), Number(update_seq) - 3)).toEqual({ last: update_seq, count: 3 });
	});

	it('revision trees: the leaves the database holds, the winner first', async () => {
		const trees = await readRevisionTrees(idbName(), [...ids, 'missing']);
		expect(trees.get('missing')).toBeNull();
		for (const id of ids) {
			const leaves = (await db.get(id, { open_revs: 'all' })) as unknown as { ok: Doc }[];
			const tree = trees.get(id);
			expect(tree, id).toBeTruthy();
			const read = leavesOf(tree!);
			expect(read.map((leaf) => leaf.rev).sort(), id).toEqual(leaves.map((row) => row.ok._rev).sort());
			const winner = await db.get(id).catch(() => null);
			if (winner) expect(read[0].rev, id).toBe(winner._rev);
		}
	});

	it('branched trees: exactly the documents with conflicts', async () => {
		const found: string[] = [];
		await scanBranchedTrees(idbName(), (page) => void found.push(...page.map(([id]) => id)));
		const conflicted: string[] = [];
		for (const id of ids) {
			const doc = (await db.get(id, { conflicts: true }).catch(() => null)) as { _conflicts?: string[] } | null;
			if (doc?._conflicts?.length) conflicted.push(id);
		}
		expect(found.sort()).toEqual(conflicted.sort());
		expect(conflicted).toHaveLength(2);
	});
});

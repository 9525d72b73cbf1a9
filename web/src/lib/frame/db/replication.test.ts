// @vitest-environment node
import '$lib/frame/db/testEnv';
import { Buffer } from 'node:buffer';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DocumentDB, restartSync, SYNC_FAILED_TEXT, SYNC_NO_TOKEN_TEXT, SyncError } from './DocumentDB';
import { RecordStore } from './RecordStore';
import { countingCipher, dumpIndexedDB, startDocServer, testOptions, TOKEN, uniqueKind, type DocServer } from './testKit';
import { HANG_MS } from '$lib/testLimits';

let server: DocServer;
beforeAll(async () => {
	server = await startDocServer();
});
afterAll(async () => {
	await server?.close();
});

async function until<T>(probe: () => Promise<T | undefined>, what: string): Promise<T> {
	for (const end = Date.now() + HANG_MS; Date.now() < end; ) {
		const value = await probe().catch(() => undefined);
		if (value !== undefined) return value;
		await new Promise((resolve) => setTimeout(resolve, 25));
	}
	throw new Error('gave up waiting for ' + what);
}

describe('replication with the document server', () => {
	it('sends plain documents with the token and brings them back into another encrypted store', async () => {
		const kind = uniqueKind('parcel');
		const token = { value: TOKEN as string | null };
		const writer = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken: () => token.value }));
		const doc = { _id: 'parcel_1_aa', projectId: 'project_9', name: '一号地块' };
		await writer.insert({ ...doc });
		await writer.sync(kind, { live: false, retry: false });

		const remote = await server.db('vqz_' + kind).get('parcel_1_aa');
		expect(remote).toMatchObject(doc);
		expect(remote).not.toHaveProperty('payload');
		expect(server.requests.some((r) => r.authorization === TOKEN && r.url.includes('vqz_' + kind))).toBe(true);

		await server.db('vqz_' + kind).put({ _id: 'parcel_2_bb', projectId: 'project_9', name: '二号地块' });
		// A second installation: its own IndexedDB database and its own salt.
		const reader = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken: () => TOKEN, adapter: 'memory' }));
		await reader.sync(kind, { live: false, retry: false });
		const found = await reader.findByProjectId('project_9');
		expect(found.map((d) => [d._id, d.name])).toEqual([
			['parcel_1_aa', '一号地块'],
			['parcel_2_bb', '二号地块']
		]);
		// And the pulled document was stored encrypted on the first installation.
		await writer.sync(kind, { live: false, retry: false });
		const dump = JSON.stringify(await dumpIndexedDB('_pouch_vqz_' + kind));
		expect(dump).toContain('parcel_2_bb');
		expect(dump).not.toContain('二号地块');
		writer.stopSync();
		reader.stopSync();
	});

	it('a document written while live replication runs reaches the server without a reload', async () => {
		const kind = uniqueKind('project');
		const store = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken: () => TOKEN }));
		await store.sync(kind);
		await store.whenSynced();
		await store.insert({ _id: 'project_live_1', name: '新项目' });
		const remote = await until(() => server.db('vqz_' + kind).get('project_live_1'), 'the new document on the server');
		expect(remote).toMatchObject({ name: '新项目' });
		await store.update({ ...(await store.get('project_live_1')), name: '改名项目' });
		await until(async () => {
			const doc = await server.db('vqz_' + kind).get('project_live_1');
			return doc.name === '改名项目' ? doc : undefined;
		}, 'the edit on the server');
		store.stopSync();
	});

	it('sends nothing without a token and replicates at once after restartSync', async () => {
		const kind = uniqueKind('righter');
		const token = { value: null as string | null };
		// Retries far apart: only the restart can bring the document over in time.
		const db = new DocumentDB(
			kind,
			testOptions({ remoteUrl: server.url, getToken: () => token.value, backOff: () => 10 * 60 * 1000 })
		);
		await db.insert({ _id: 'righter_1_a', name: '李四' });
		const seen = server.requests.length;
		await db.sync();
		await new Promise((resolve) => setTimeout(resolve, 200));
		expect(server.requests.slice(seen).filter((r) => r.url.includes(kind))).toEqual([]);

		token.value = TOKEN;
		restartSync();
		const remote = await until<Record<string, unknown>>(
			() => server.db('vqz_' + kind).get('righter_1_a'),
			'the pushed document'
		);
		expect(remote.name).toBe('李四');
		db.stopSync();
	});
});

describe('what peers store', () => {
	it('an attachment another client stored survives an edit here, and stays out of the payload', async () => {
		const kind = uniqueKind('protocol');
		const remote = server.db('vqz_' + kind);
		const data = Buffer.from('协议扫描件').toString('base64');
		await remote.put({
			_id: 'protocol_1_a',
			name: '协议一',
			_attachments: { 'scan.txt': { content_type: 'text/plain', data } }
		});
		const db = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken: () => TOKEN }));
		await db.sync(kind, { live: false, retry: false });

		const doc = await db.get('protocol_1_a');
		doc.name = '协议一（改）';
		expect((await db.update(doc))?.ok).toBe(true);
		await db.sync(kind, { live: false, retry: false });

		const edited = await remote.get('protocol_1_a', { attachments: true });
		expect(edited.name).toBe('协议一（改）');
		expect((edited._attachments as Record<string, { data: string }>)['scan.txt'].data).toBe(data);
		const stored = JSON.stringify(await dumpIndexedDB('_pouch_vqz_' + kind));
		expect(stored).not.toContain('协议一');
		db.stopSync();
	});
});

describe('waiting for the first sync', () => {
	it('a store opening with the token pulls without being read, and whenSynced settles once it has caught up', async () => {
		const kind = uniqueKind('parcel');
		const remote = server.db('vqz_' + kind);
		await remote.bulkDocs(
			Array.from({ length: 30 }, (_, i) => ({ _id: `parcel_${1000 + i}_a`, projectId: 'project_1', n: i }))
		);
		const token = { value: null as string | null };
		const store = new RecordStore(kind, testOptions({ remoteUrl: server.url, getToken: () => token.value }), 'withToken');
		await new Promise((resolve) => setTimeout(resolve, 50));
		expect(store.isOpen).toBe(false);

		token.value = TOKEN;
		restartSync();
		expect(store.isOpen).toBe(true);
		await store.whenSynced();
		// Everything is local before any read asked for it.
		const dump = JSON.stringify(await dumpIndexedDB('_pouch_vqz_' + kind));
		for (let i = 0; i < 30; i++) expect(dump).toContain(`parcel_${1000 + i}_a`);
		await expect(store.whenSynced()).resolves.toBeUndefined();
		store.open().stopSync();
	});

	it('once caught up, a store reads what it holds in the background, so its first lookup decrypts nothing', async () => {
		const kind = uniqueKind('parcel');
		const docs = Array.from({ length: 40 }, (_, i) => ({ _id: `parcel_${2000 + i}_w`, projectId: `project_${i % 4}` }));
		const writer = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken: () => TOKEN }));
		await writer.bulkDocs(docs);
		await writer.sync(kind, { live: false, retry: false });
		// The program started again: the same local database, nothing known in clear.
		const { cipher, count } = countingCipher();
		const store = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken: () => TOKEN, cipher }));
		void store.sync();
		await store.whenSynced();
		await until(async () => (count.payloads >= docs.length ? true : undefined), 'the background read');
		expect(await store.findByProjectId('project_1')).toHaveLength(10);
		expect(count.payloads).toBe(docs.length);
		store.stopSync();
	});

	it('what a first sync pulls is found while it still runs and after, without decrypting a document', async () => {
		const kind = uniqueKind('parcel');
		// More than one replication batch (500), so a read can come between two.
		const total = 600;
		await server
			.db('vqz_' + kind)
			.bulkDocs(Array.from({ length: total }, (_, i) => ({ _id: `parcel_${3000 + i}_s`, projectId: `project_${i % 3}` })));
		let bulkGets = 0;
		let release!: () => void;
		const released = new Promise<void>((resolve) => (release = resolve));
		const held = (async (input, init) => {
			// The second batch's documents are held back until the first has been read.
			if (String(input).includes('_bulk_get') && ++bulkGets === 2) await released;
			return fetch(input, init);
		}) as typeof fetch;
		const { cipher, count } = countingCipher();
		const store = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken: () => TOKEN, cipher, fetch: held }));
		void store.sync();
		await until(async () => (bulkGets === 2 ? true : undefined), 'the second batch');
		const during = await store.findByProjectId('project_1');
		expect(during.map((d) => d._id)).toEqual(
			Array.from({ length: 500 }, (_, i) => i).filter((i) => i % 3 === 1).map((i) => `parcel_${3000 + i}_s`)
		);
		release();
		await store.whenSynced();
		expect(await store.findByProjectId('project_1')).toHaveLength(200);
		expect(count.payloads).toBe(0);
		store.stopSync();
	});

	it.each([
		['without a token', () => null, SYNC_NO_TOKEN_TEXT],
		['with a token the server refuses', () => 'stale-token', SYNC_FAILED_TEXT]
	])('rejects %s with a message for the user, and waits for the next attempt', async (_, getToken, text) => {
		const kind = uniqueKind('righter');
		const db = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken, adapter: 'memory' }));
		await expect(db.whenSynced()).rejects.toBeInstanceOf(SyncError);
		void db.sync();
		const error = await db.whenSynced().then(
			() => null,
			(err: unknown) => err
		);
		expect(error).toBeInstanceOf(SyncError);
		expect((error as Error).message).toBe(text);
		// The failed attempt is reported at once while the store waits out its back-off.
		await expect(db.whenSynced()).rejects.toThrow(text);
		db.stopSync();
	});

	it('a wait begun after a failure settles when a stored token lets the next attempt through', async () => {
		const kind = uniqueKind('lqz');
		const token = { value: null as string | null };
		const db = new DocumentDB(kind, testOptions({ remoteUrl: server.url, getToken: () => token.value, adapter: 'memory' }));
		await db.insert({ _id: 'lqz_1_a', qzh: 'L-1' });
		void db.sync();
		await expect(db.whenSynced()).rejects.toThrow(SYNC_NO_TOKEN_TEXT);
		token.value = TOKEN;
		restartSync();
		await db.whenSynced();
		// Caught up both ways: the local write is on the server too.
		expect((await server.db('vqz_' + kind).get('lqz_1_a')).qzh).toBe('L-1');
		db.stopSync();
	});
});

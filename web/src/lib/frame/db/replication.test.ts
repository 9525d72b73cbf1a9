// @vitest-environment node
import '$lib/frame/db/testEnv';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DocumentDB } from './DocumentDB';
import { dumpIndexedDB, startDocServer, testOptions, TOKEN, uniqueKind, type DocServer } from './testKit';

let server: DocServer;
beforeAll(async () => {
	server = await startDocServer();
});
afterAll(async () => {
	await server?.close();
});

async function until<T>(probe: () => Promise<T | undefined>, what: string): Promise<T> {
	for (let i = 0; i < 200; i++) {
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
		const { restartSync } = await import('./DocumentDB');
		restartSync();
		const remote = await until<Record<string, unknown>>(
			() => server.db('vqz_' + kind).get('righter_1_a'),
			'the pushed document'
		);
		expect(remote.name).toBe('李四');
		db.stopSync();
	});
});

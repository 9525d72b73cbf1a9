// @vitest-environment node
import '$lib/frame/db/testEnv';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DocumentDB } from './DocumentDB';
import { lostFields, mergeFieldwise } from './conflicts';
import { leavesOf, type RevTree } from './revisions';
import { SyncHub } from './syncStatus';
import { editDoc as edit, memoryStorage, startDocServer, syncDevice, testOptions, TOKEN, uniqueKind, type DocServer } from './testKit';

describe('settling two leaves field by field', () => {
	const base = { name: '张三', phone: '1', bank: '农行', updatedAt: 1 };
	it.each<[string, Record<string, unknown>, Record<string, unknown>, Record<string, unknown> | null, Record<string, unknown>]>([
		['changes of different fields are both kept', { ...base, name: '李四', updatedAt: 3 }, { ...base, phone: '2', updatedAt: 2 }, base, { ...base, name: '李四', phone: '2', updatedAt: 3 }],
		['a field changed on both sides keeps the kept leaf’s value', { ...base, name: '李四' }, { ...base, name: '王五', bank: '工行', updatedAt: 4 }, base, { ...base, name: '李四', bank: '工行', updatedAt: 4 }],
		['a field added on one side is kept', base, { ...base, fj: [{ name: 'a.pdf' }] }, base, { ...base, fj: [{ name: 'a.pdf' }] }],
		['without the common revision the kept leaf stands', { ...base, name: '李四' }, { ...base, phone: '2', updatedAt: 9 }, null, { ...base, name: '李四', updatedAt: 9 }]
	])('%s', (_what, kept, other, common, settled) => {
		expect(mergeFieldwise(kept, other, common)).toEqual(settled);
	});

	it('names what an edit changed that the stored record no longer holds, with both values', () => {
		const mine = { ...base, name: '李四', phone: '2', updatedAt: 5 };
		const now = { ...base, name: '王五', phone: '2', bank: '工行', updatedAt: 6 };
		expect(lostFields(mine, base, now)).toEqual([{ field: 'name', mine: '李四', theirs: '王五' }]);
		// Without the revision the edit started from, every difference counts.
		expect(lostFields(mine, null, now)).toEqual([
			{ field: 'name', mine: '李四', theirs: '王五' },
			{ field: 'bank', mine: '农行', theirs: '工行' }
		]);
	});

	it('orders leaves as the database does: live first, then the longer history, then the greater revision', () => {
		const tree: RevTree = [
			{
				pos: 1,
				ids: ['a', {}, [
					['b', {}, [['c', { deleted: true }, []]]],
					['d', {}, []],
					['e', {}, []]
				]]
			}
		];
		expect(leavesOf(tree).map((leaf) => [leaf.rev, leaf.path])).toEqual([
			['2-e', ['2-e', '1-a']],
			['2-d', ['2-d', '1-a']],
			['3-c', ['3-c', '2-b', '1-a']]
		]);
	});
});

let server: DocServer;
beforeAll(async () => {
	server = await startDocServer();
});
afterAll(async () => {
	await server?.close();
});

describe('conflicts brought by replication', () => {
	it('two devices editing different fields at once: both changes stay, the server keeps no conflict, nobody is told', async () => {
		const kind = uniqueKind('righter');
		await server.db('vqz_' + kind).put({ _id: 'righter_1_a', name: '张三', phone: '1', updatedAt: 1 });
		const [a, b] = [syncDevice(server, kind), syncDevice(server, kind, 'memory')];
		await a.syncOnce();
		await b.syncOnce();

		await edit(a.db, 'righter_1_a', { name: '李四' });
		await edit(b.db, 'righter_1_a', { phone: '2' });
		await b.syncOnce();
		// A meets the conflict as it replicates, settles it, and sends the settlement.
		await a.syncOnce();
		await a.syncOnce();
		await b.syncOnce();

		const remote = await server.db('vqz_' + kind).get('righter_1_a', { conflicts: true });
		expect(remote).toMatchObject({ name: '李四', phone: '2' });
		expect(remote._conflicts).toBeUndefined();
		for (const d of [a, b]) {
			expect(await d.db.get('righter_1_a')).toMatchObject({ name: '李四', phone: '2' });
			expect(d.notices()).toEqual([]);
		}
	});

	it('the same field on both: one value stays, and the device whose value was replaced is told after reconnecting, though the other settled', async () => {
		const kind = uniqueKind('righter');
		await server.db('vqz_' + kind).put({ _id: 'righter_2_a', name: '张三', phone: '1' });
		const [a, b] = [syncDevice(server, kind), syncDevice(server, kind, 'memory')];
		await a.syncOnce();
		await b.syncOnce();

		// B edits offline; A edits twice, so its leaf wins the database's order.
		await edit(b.db, 'righter_2_a', { name: '王五' });
		await edit(a.db, 'righter_2_a', { name: '李' });
		await edit(a.db, 'righter_2_a', { name: '李四' });
		await a.syncOnce();
		// B's edit reaches the server as its replication would send it, but B receives nothing yet …
		const sent = await (await b.db.ready).get('righter_2_a', { revs: true });
		await server.db('vqz_' + kind).bulkDocs([sent], { new_edits: false });
		await a.syncOnce(); // … A meets the conflict, settles it and sends the settlement …
		await a.syncOnce();
		await b.syncOnce(); // … and B learns of it only now, as it reconnects.

		const remote = await server.db('vqz_' + kind).get('righter_2_a', { conflicts: true });
		expect(remote.name).toBe('李四');
		expect(remote._conflicts).toBeUndefined();
		expect(await b.db.get('righter_2_a')).toMatchObject({ name: '李四' });
		expect(a.notices()).toEqual([]);
		expect(b.notices()).toEqual([{ subject: '记录「李四」', lines: ['name：你的「王五」已被「李四」取代'] }].map((n) => expect.objectContaining(n)));
	});

	it('a conflict held from before replication started is settled once the store has caught up', async () => {
		const kind = uniqueKind('lqz');
		const a = syncDevice(server, kind);
		const local = await a.db.ready;
		// Two branches of one document, as an earlier run could have left them.
		await local.bulkDocs(
			[
				{ _id: 'lqz_1_a', _rev: '2-bbb', _revisions: { start: 2, ids: ['bbb', 'aaa'] }, qzh: 'L-甲', mj: '3' },
				{ _id: 'lqz_1_a', _rev: '2-ccc', _revisions: { start: 2, ids: ['ccc', 'aaa'] }, qzh: 'L-乙', mj: '3' }
			],
			{ new_edits: false }
		);
		expect(await a.db.get('lqz_1_a')).toMatchObject({ qzh: 'L-乙' });
		void a.db.sync(kind, { live: true, retry: false });
		await a.db.whenSynced();
		await new Promise((resolve) => setTimeout(resolve, 10));
		await a.db.conflicts.idle();
		await a.syncOnce();
		const remote = await server.db('vqz_' + kind).get('lqz_1_a', { conflicts: true });
		expect(remote).toMatchObject({ qzh: 'L-乙' });
		expect(remote._conflicts).toBeUndefined();
		a.db.stopSync();
	});
});

describe('what is not yet on the server', () => {
	it('counts the documents changed here until the replication has delivered them, also across a restart', async () => {
		const kind = uniqueKind('parcel');
		const storage = memoryStorage();
		const token = { value: null as string | null };
		const options = { remoteUrl: server.url, getToken: () => token.value, ownStorage: storage };
		const hub = new SyncHub(null);
		const db = new DocumentDB(kind, testOptions({ ...options, syncHub: hub }));
		await db.insert({ _id: 'parcel_1_a', symj: '1.00' });
		await edit(db, 'parcel_1_a', { symj: '2.00' });
		await db.insert({ _id: 'parcel_2_a', symj: '3.00' });
		expect(db.own.unsentCount).toBe(2);
		// Started again (the page's end saved the record): the count is kept.
		db.own.save();
		const again = new DocumentDB(kind, testOptions({ ...options, syncHub: hub }));
		expect(again.own.unsentCount).toBe(2);

		let state = '';
		hub.status.subscribe((s) => (state = `${s.state} ${s.unsent}`));
		void again.sync(kind, { live: true, retry: true });
		await expect(again.whenSynced()).rejects.toThrow();
		expect(state).toBe('error 2');
		token.value = TOKEN;
		again.restartSync();
		await again.whenSynced();
		// The pull then reads back what the push sent, and is idle again.
		for (let i = 0; i < 200 && state !== 'paused 0'; i++) await new Promise((resolve) => setTimeout(resolve, 25));
		expect(state).toBe('paused 0');
		again.own.save();
		expect(new DocumentDB(kind, testOptions(options)).own.unsentCount).toBe(0);
		again.stopSync();
	});
});

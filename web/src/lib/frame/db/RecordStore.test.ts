// @vitest-environment node
import '$lib/frame/db/testEnv';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { newRecordId, RecordStore } from './RecordStore';
import { ProjectStore } from './ProjectStore';
import { testOptions } from './testKit';

afterEach(() => vi.restoreAllMocks());

describe('newRecordId', () => {
	it.each([
		[0.123456789, 'project_1700000000000_4fzzz'],
		[0.5, 'project_1700000000000_i'],
		[0, 'project_1700000000000_']
	])('random %d gives %s', (random, expected) => {
		const id = newRecordId('project', 1700000000000, random);
		expect(id).toBe(expected);
		expect(id).toMatch(/^project_\d{13}_[0-9a-z]{0,5}$/);
	});

	it('differs within one millisecond', () => {
		const ids = new Set(Array.from({ length: 50 }, () => newRecordId('lqz', 1)));
		expect(ids.size).toBeGreaterThan(45);
	});
});

describe('RecordStore', () => {
	it('create names and time-stamps the caller record, replacing any _id', async () => {
		vi.spyOn(Date, 'now').mockReturnValueOnce(1700000000123).mockReturnValueOnce(1700000000124).mockReturnValue(1700000000125);
		const store = new RecordStore('lqz', testOptions());
		const record: Record<string, unknown> = { _id: 'old', qzh: 'A-1' };
		const reply = await store.create(record);
		expect(record._id).toMatch(/^lqz_1700000000123_[0-9a-z]{0,5}$/);
		expect(record).toMatchObject({ createdAt: 1700000000124, updatedAt: 1700000000125 });
		expect(reply).toMatchObject({ ok: true, id: record._id });
		expect(await store.singleDoc(record._id as string)).toMatchObject({ qzh: 'A-1', _rev: reply!.rev });
		await expect(store.singleDoc('old')).rejects.toMatchObject({ status: 404 });
	});

	it('editDoc with a stale _rev gives nothing and leaves the stored record as it was', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const store = new RecordStore('parcel', testOptions());
		const { id } = (await store.create({ symj: '1.00' }))!;
		const readEarly = await store.singleDoc(id);
		const readLater = await store.singleDoc(id);

		readLater.symj = '2.00';
		const edited = await store.editDoc(readLater);
		expect(edited?.ok).toBe(true);
		expect(readLater.updatedAt).toBeGreaterThanOrEqual(readEarly.updatedAt as number);

		readEarly.symj = '3.00';
		expect(await store.editDoc(readEarly)).toBeUndefined();
		expect(error).toHaveBeenCalledWith('Error updating document:', expect.objectContaining({ status: 409 }));
		expect(await store.singleDoc(id)).toMatchObject({ symj: '2.00', _rev: edited!.rev });
	});

	it('query lists records in creation order and removeDoc deletes', async () => {
		const store = new RecordStore('bdcqz', testOptions());
		const replies = [];
		for (let i = 0; i < 3; i++) {
			replies.push((await store.create({ n: i }))!);
			await new Promise((resolve) => setTimeout(resolve, 2));
		}
		expect((await store.query()).map((d) => d.n)).toEqual([0, 1, 2]);
		expect((await store.removeDoc({ _id: replies[1].id, _rev: replies[1].rev }))?.ok).toBe(true);
		expect((await store.query()).map((d) => d.n)).toEqual([0, 2]);
	});

	it('opens its database only when first used', () => {
		const factory = vi.fn(() => testOptions());
		const store = new RecordStore('protocol', factory);
		expect(factory).not.toHaveBeenCalled();
		const db = store.open();
		expect(store.open()).toBe(db);
		expect(factory).toHaveBeenCalledTimes(1);
	});
});

describe('ProjectStore.getProjectByUid', () => {
	const roles: [string, unknown][] = [
		['uid', 'me'],
		['uids', ['a', 'me']],
		['plUid', 'me'],
		['tlUid', 'me'],
		['jUid', ['me']],
		['sUid', ['b', 'me']],
		['dUid', ['me']]
	];
	it.each(roles)('finds a project naming the user only in %s', async (field, value) => {
		const store = new ProjectStore(testOptions({ adapter: 'memory' }));
		const other = { uid: 'x', uids: ['x'], plUid: 'y', tlUid: 'z', jUid: [], sUid: [], dUid: [], name: '别的' };
		await store.create({ ...other });
		const mine = { ...other, [field]: value, name: '我的' };
		const { id } = (await store.create(mine))!;
		const found = await store.getProjectByUid('me');
		expect(found.map((p) => [p._id, p.name])).toEqual([[id, '我的']]);
		// Clean up so each case sees only its own project.
		for (const doc of await store.query()) await store.removeDoc(doc);
	});
});

// @vitest-environment node
import '$lib/frame/db/testEnv';
import { describe, expect, it, vi } from 'vitest';
import { RecordStore } from '$lib/frame/db/RecordStore';
import { testOptions, uniqueKind } from '$lib/frame/db/testKit';
import { followStores, storeMarks } from './followStores';
import { HANG_MS } from '$lib/testLimits';

const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: HANG_MS, interval: 10 });

describe('followStores', () => {
	it('loads at once and again after a record arrives, and no more once stopped', async () => {
		const store = new RecordStore(uniqueKind('parcel'), testOptions());
		const seen: number[] = [];
		const stop = followStores([store], async () => {
			seen.push((await store.query()).length);
		});
		await until(() => seen.length >= 1);
		expect(seen[0]).toBe(0);

		await store.create({ projectId: 'p1' });
		await until(() => seen.at(-1) === 1);

		stop();
		const runs = seen.length;
		await store.create({ projectId: 'p1' });
		await new Promise((resolve) => setTimeout(resolve, 100));
		expect(seen.length).toBe(runs);
	});

	it('a change in any of the followed stores loads again', async () => {
		const parcels = new RecordStore(uniqueKind('parcel'), testOptions());
		const righters = new RecordStore(uniqueKind('righter'), testOptions());
		let names: string[] = [];
		const stop = followStores([parcels, righters], async () => {
			names = (await righters.query()).map((doc) => String(doc.name));
		});
		await righters.create({ name: '张三' });
		await until(() => names.join() === '张三');
		stop();
	});

	it('never runs two loads at once and folds changes during a run into one more', async () => {
		const store = new RecordStore(uniqueKind('project'), testOptions());
		let active = 0;
		let most = 0;
		let runs = 0;
		let release: () => void = () => {};
		const stop = followStores([store], async () => {
			runs++;
			active++;
			most = Math.max(most, active);
			await new Promise<void>((resolve) => (release = resolve));
			active--;
		});
		await until(() => runs === 1);
		for (let i = 0; i < 3; i++) await store.create({ name: `p${i}` });
		// Let the change feed report all three writes before the first run ends.
		await new Promise((resolve) => setTimeout(resolve, 100));
		release();
		await until(() => runs === 2);
		release();
		await new Promise((resolve) => setTimeout(resolve, 100));
		expect(runs).toBe(2);
		expect(most).toBe(1);
		stop();
	});

	it('a failing load is logged and later changes still load', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const store = new RecordStore(uniqueKind('righter'), testOptions());
		let calls = 0;
		const stop = followStores([store], async () => {
			calls++;
			if (calls === 1) throw new Error('not yet');
		});
		await until(() => calls >= 1);
		await store.create({ name: '甲' });
		await until(() => calls >= 2);
		expect(error).toHaveBeenCalledWith('加载记录失败:', expect.objectContaining({ message: 'not yet' }));
		stop();
		error.mockRestore();
	});

	it('leaves out runs while the stores stand where the caller read them, and loads after a change', async () => {
		const parcels = new RecordStore(uniqueKind('parcel'), testOptions());
		const righters = new RecordStore(uniqueKind('righter'), testOptions());
		await parcels.create({ projectId: 'p1' });
		const loadedAt = await storeMarks([parcels, righters]);
		let runs = 0;
		const stop = followStores([parcels, righters], async () => void runs++, { loadedAt });
		// The first run and the one after subscribing both find nothing new.
		await new Promise((resolve) => setTimeout(resolve, 200));
		expect(runs).toBe(0);

		await righters.create({ name: '张三' });
		await until(() => runs === 1);
		await new Promise((resolve) => setTimeout(resolve, 100));
		expect(runs).toBe(1);
		stop();
	});

	it("a change between the caller's read and the subscription still loads", async () => {
		const store = new RecordStore(uniqueKind('parcel'), testOptions());
		const loadedAt = await storeMarks([store]);
		await store.create({ projectId: 'p1' });
		let runs = 0;
		const stop = followStores([store], async () => void runs++, { loadedAt });
		await until(() => runs === 1);
		stop();
	});
});

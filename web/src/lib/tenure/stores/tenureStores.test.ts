// @vitest-environment node
import '$lib/frame/db/testEnv';
import { describe, expect, it } from 'vitest';
import { testOptions } from '$lib/frame/db/testKit';
import { HolderTenureStore, LinkedTenureStore, TenureStore } from './tenureStores';
import * as stores from './index';
import { processingTime } from './processingTime';

describe('tenure stores', () => {
	it('export one store per kind with its finders', () => {
		const expected: [string, string, string[]][] = [
			['ParcelDAO', 'parcel', ['findByProjectId']],
			['RighterDAO', 'righter', ['findByProjectId', 'findByParcelId']],
			['LqzDAO', 'lqz', ['findByProjectId', 'findByParcelId', 'findByRighterId']],
			['BdcqzDAO', 'bdcqz', ['findByProjectId', 'findByParcelId', 'findByRighterId']],
			['ProtocolDAO', 'protocol', ['findByProjectId', 'findByParcelId', 'findByRighterId']]
		];
		for (const [name, kind, finders] of expected) {
			const store = (stores as unknown as Record<string, TenureStore>)[name];
			expect(store.kind).toBe(kind);
			for (const finder of ['findByProjectId', 'findByParcelId', 'findByRighterId']) {
				expect(typeof (store as unknown as Record<string, unknown>)[finder] === 'function').toBe(finders.includes(finder));
			}
		}
	});

	it('find a project, its parcels, holders and certificates by their links', async () => {
		const parcels = new TenureStore('parcel', testOptions());
		const righters = new LinkedTenureStore('righter', testOptions());
		const lqz = new HolderTenureStore('lqz', testOptions());

		const parcel = { projectId: 'project_A', symj: '1.50' };
		const { id: parcelId } = (await parcels.create(parcel))!;
		await parcels.create({ projectId: 'project_B' });
		expect(parcelId).toMatch(/^parcel_\d+_[0-9a-z]{0,5}$/);

		const holderIds: string[] = [];
		for (const name of ['权属人1', '权属人2']) {
			holderIds.push((await righters.create({ projectId: 'project_A', parcelId, name }))!.id);
		}
		await lqz.create({ projectId: 'project_A', parcelId, righterId: holderIds[1], qzh: 'L-2' });

		expect((await parcels.findByProjectId('project_A')).map((d) => d._id)).toEqual([parcelId]);
		expect((await righters.findByParcelId(parcelId)).map((d) => d.name)).toEqual(['权属人1', '权属人2']);
		expect((await righters.findByProjectId('project_A')).map((d) => d._id)).toEqual(holderIds);
		expect((await lqz.findByRighterId(holderIds[1])).map((d) => d.qzh)).toEqual(['L-2']);
		expect(await lqz.findByRighterId(holderIds[0])).toEqual([]);
		expect(await lqz.findByParcelId('parcel_0_none')).toEqual([]);
	});
});

describe('processingTime', () => {
	it.each([
		[new Date(2025, 0, 1, 9, 5).getTime(), '2025-01-01 09:05'],
		[new Date(2024, 11, 31, 23, 59, 59).getTime(), '2024-12-31 23:59'],
		[new Date(2025, 9, 10, 0, 0).getTime(), '2025-10-10 00:00']
	])('%d is %s', (ms, text) => {
		expect(processingTime(ms)).toBe(text);
	});
});

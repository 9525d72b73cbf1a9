import { describe, expect, it } from 'vitest';
import { Latest, readParcelOutlines, type ParcelReaders } from './parcels';

const polygon = (x: number, id: string) => ({
	type: 'Feature',
	properties: { id, jUid: 'u1' },
	geometry: { type: 'Polygon', coordinates: [[[x, 0], [x + 2, 0], [x + 2, 2], [x, 0]]] }
});

function readers(parcels: Record<string, unknown>[], righters: Record<string, string[]>): ParcelReaders & { calls: string[] } {
	const calls: string[] = [];
	return {
		calls,
		findParcels: async (projectId) => {
			calls.push('parcels ' + projectId);
			return parcels as never;
		},
		findRighters: async (parcelId) => {
			calls.push('righters ' + parcelId);
			return (righters[parcelId] ?? []).map((name) => ({ _id: 'r', name }));
		}
	};
}

describe('readParcelOutlines', () => {
	it('numbers by store position, skips parcels without an outline and joins the holders\' names', async () => {
		const r = readers(
			[
				{ _id: 'p1', polygon: polygon(0, 'p1') },
				{ _id: 'p2', polygon: {} },
				{ _id: 'p3', polygon: polygon(10, 'p3') },
				{ _id: 'p4' }
			],
			{ p1: ['张三', '李四'] }
		);
		const result = await readParcelOutlines('proj', r);
		expect(result.map(({ id, index, label, centre }) => ({ id, index, label, centre }))).toEqual([
			{ id: 'p1', index: 1, label: '张三、李四', centre: [1, 1] },
			{ id: 'p3', index: 3, label: '', centre: [11, 1] }
		]);
		// Holders are read only for parcels that are shown.
		expect(r.calls).toEqual(['parcels proj', 'righters p1', 'righters p3']);
	});

	it('passes a failing store read on', async () => {
		const r = readers([{ _id: 'p1', polygon: polygon(0, 'p1') }], {});
		r.findRighters = () => Promise.reject(new Error('closed'));
		await expect(readParcelOutlines('proj', r)).rejects.toThrow('closed');
	});
});

describe('Latest', () => {
	it('lets only the newest request through', () => {
		const latest = new Latest();
		const first = latest.start();
		expect(first()).toBe(true);
		const second = latest.start();
		expect(first()).toBe(false);
		expect(second()).toBe(true);
	});
});

import { describe, expect, it } from 'vitest';
import { Latest, readersOver, readParcelOutlines, type ParcelReaders } from './parcels';

const polygon = (x: number, id: string) => ({
	type: 'Feature',
	properties: { id, jUid: 'u1' },
	geometry: { type: 'Polygon', coordinates: [[[x, 0], [x + 2, 0], [x + 2, 2], [x, 0]]] }
});

/** Stores that log each read; `righters` maps a parcel id to its holders' names. */
function readers(parcels: Record<string, unknown>[], righters: Record<string, string[]>): ParcelReaders & { calls: string[] } {
	const calls: string[] = [];
	// Stored by _id, so the holders of different parcels come interleaved.
	const holders = Object.entries(righters)
		.flatMap(([parcelId, names]) => names.map((name, n) => ({ _id: `righter_${n}_${parcelId}`, parcelId, name })))
		.sort((a, b) => (a._id < b._id ? -1 : 1));
	return {
		calls,
		findParcels: async (projectId) => {
			calls.push('parcels ' + projectId);
			return parcels as never;
		},
		findProjectRighters: async (projectId) => {
			calls.push('righters ' + projectId);
			return holders;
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
				{ _id: 'p4' },
				{ _id: 'p5', polygon: polygon(20, 'p5') }
			],
			{ p1: ['张三', '李四'], p2: ['王五'], p5: ['赵六'] }
		);
		const result = await readParcelOutlines('proj', r);
		expect(result.map(({ id, index, label, centre }) => ({ id, index, label, centre }))).toEqual([
			{ id: 'p1', index: 1, label: '张三、李四', centre: [1, 1] },
			{ id: 'p3', index: 3, label: '', centre: [11, 1] },
			{ id: 'p5', index: 5, label: '赵六', centre: [21, 1] }
		]);
		// One read per store for the whole project, however many parcels.
		expect(r.calls.sort()).toEqual(['parcels proj', 'righters proj']);
	});

	it('passes a failing store read on', async () => {
		const r = readers([{ _id: 'p1', polygon: polygon(0, 'p1') }], {});
		r.findProjectRighters = () => Promise.reject(new Error('closed'));
		await expect(readParcelOutlines('proj', r)).rejects.toThrow('closed');
	});
});

describe('readersOver', () => {
	it('gives the documents already read, with outlines the map may change without changing them', async () => {
		// More parcels than are copied in one task.
		const parcels = Array.from({ length: 1203 }, (_, i) => ({ _id: `p${i}`, polygon: i === 1 ? {} : polygon(i, `p${i}`) }));
		const righters = [{ _id: 'r1', parcelId: 'p0', name: '张三' }];
		const before = structuredClone(parcels);
		const result = await readParcelOutlines('proj', readersOver({ parcels, righters }));
		expect(result.map((o) => o.id)).toEqual(parcels.filter((_, i) => i !== 1).map((p) => p._id));
		expect(result[0]).toMatchObject({ index: 1, label: '张三' });
		expect(result.at(-1)!.index).toBe(1203);
		for (const { outline } of result) outline.geometry.coordinates[0].splice(0, 1);
		expect(parcels).toEqual(before);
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

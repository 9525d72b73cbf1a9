// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ParcelView } from '../records';
import { testRow } from './testRows';
import { placeFreshRows } from './parcelRows';

const place = (rows: ParcelView[], fresh: [string, ParcelView | null][]) =>
	placeFreshRows(rows, (id) => rows.findIndex((r) => r.parcelId === id), new Map(fresh));
const ids = (rows: readonly ParcelView[]) => rows.map((r) => r.parcelId);

describe('placeFreshRows', () => {
	const a = testRow('parcel_1', { index: 1 });
	const b = testRow('parcel_3', { index: 2, visiable: false });
	const c = testRow('parcel_5', { index: 3 });

	it.each([
		['a new parcel goes in id order', [['parcel_4', testRow('parcel_4')]], ['parcel_1', 'parcel_3', 'parcel_4', 'parcel_5'], true],
		['a parcel no longer stored leaves', [['parcel_3', null]], ['parcel_1', 'parcel_5'], true],
		['a changed row is replaced in place', [['parcel_5', testRow('parcel_5', { symj: '2.00' })]], ['parcel_1', 'parcel_3', 'parcel_5'], false],
		['several at once', [['parcel_1', null], ['parcel_2', testRow('parcel_2')], ['parcel_9', testRow('parcel_9')]], ['parcel_2', 'parcel_3', 'parcel_5', 'parcel_9'], true]
	] as [string, [string, ParcelView | null][], string[], boolean][])('%s', (_name, fresh, order, reordered) => {
		const rows = [a, b, c];
		const placed = place(rows, fresh)!;
		expect(ids(placed.rows)).toEqual(order);
		expect(placed.reordered).toBe(reordered);
		expect(placed.changed.map((p) => p.id)).toEqual(fresh.map(([id]) => id));
		// The rows given are never changed in place.
		expect(ids(rows)).toEqual(['parcel_1', 'parcel_3', 'parcel_5']);
	});

	it('gives nothing when only the number or the shown flag differs', () => {
		expect(place([a, b, c], [['parcel_3', testRow('parcel_3', { index: 7, visiable: true })]])).toBeNull();
	});

	it('keeps whether a row is shown unless its review state changed, and tells the row before', () => {
		const same = place([a, b, c], [['parcel_3', testRow('parcel_3', { symj: '1.00' })]])!;
		expect(same.rows[1].visiable).toBe(false);
		expect(same.changed[0].old).toBe(b);
		const reviewed = place([a, b, c], [['parcel_3', testRow('parcel_3', { examineState: 1 })]])!;
		expect(reviewed.rows[1].visiable).toBe(true);
	});
});

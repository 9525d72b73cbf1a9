// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { newRighterView, type ParcelView } from '../records';
import { DocumentOwners } from './documentOwners';
import { testRow } from './testRows';

/** A row whose holder has a certificate. */
const row = (parcelId: string, changes: Partial<ParcelView> = {}) =>
	testRow(parcelId, { quanShuRen: [{ ...newRighterView(1), righterId: 'righter_' + parcelId, lqz: { lqzId: 'lqz_' + parcelId } }], ...changes });

describe('DocumentOwners', () => {
	it('finds the parcel of every stored document, in slices, and follows rebuilt rows', async () => {
		let rows = Array.from({ length: DocumentOwners.SLICE + 3 }, (_, i) => row(`parcel_${String(i).padStart(5, '0')}`));
		const owners = new DocumentOwners(() => rows);
		const found = await owners.owners();
		expect(found.size).toBe(2 * rows.length);
		expect(found.get('lqz_parcel_02001')).toBe('parcel_02001');
		// A parcel deleted and one whose holder changed: their documents follow.
		const moved = row('parcel_00001', { quanShuRen: [{ ...newRighterView(1), righterId: 'righter_new', lqz: {} }] });
		const fresh = new Map<string, ParcelView | null>([['parcel_00000', null], ['parcel_00001', moved]]);
		const next = [moved, ...rows.slice(2)];
		owners.rebuilt(next, fresh);
		rows = next;
		const after = await owners.owners();
		expect(after.has('righter_parcel_00000')).toBe(false);
		expect(after.get('righter_new')).toBe('parcel_00001');
		expect(after.get('righter_parcel_00002')).toBe('parcel_00002');
	});

	it('searches again for rows replaced while it searched', async () => {
		let rows = [row('parcel_1')];
		const owners = new DocumentOwners(() => rows);
		const first = owners.build();
		rows = [row('parcel_2')];
		await first;
		expect([...(await owners.owners()).values()]).toEqual(['parcel_2', 'parcel_2']);
	});
});

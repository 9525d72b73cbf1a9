// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Position } from 'geojson';
import { editAccess } from './editAccess';
import type { OutlineFeature } from './undoHistory';

const square = (x: number, size: number): Position[] => [[x, x], [x + size, x], [x + size, x + size], [x, x + size], [x, x]];
const outline = (id: string, jUid: string): OutlineFeature => ({
	type: 'Feature',
	properties: { id, jUid },
	// A hole from 1 to 2 inside a square from 0 to 4.
	geometry: { type: 'Polygon', coordinates: [square(0, 4), square(1, 1)] }
});

type Who = { selected?: string | null; user?: unknown; leader?: unknown; newOutline?: boolean };

/** A drawn or imported outline: no parcel id yet. */
const fresh = (): OutlineFeature => ({ ...outline('x', 'x'), properties: {} });

// Spread, not defaults: an absent user id (undefined) is one of the cases.
function access(over: Who = {}) {
	const { selected, user, leader, newOutline } = { selected: 'p1', user: 'u1', leader: 'lead', ...over } as Who;
	const polygons = [outline('p0', 'u0'), outline('p1', 'u1')];
	const current = newOutline ? fresh() : polygons[1];
	if (newOutline) polygons.push(current);
	return {
		polygons,
		current,
		access: editAccess({
			polygons: () => polygons,
			selectedId: () => selected ?? null,
			userId: () => user,
			leaderId: () => leader,
			current: () => current
		})
	};
}

describe('edit access', () => {
	it('finds the selected outline by its parcel id, and none without a selection', () => {
		const { polygons, access: a } = access();
		expect(a.selectedOutline()).toBe(polygons[1]);
		expect(access({ selected: null }).access.selectedOutline()).toBeNull();
		expect(access({ selected: 'gone' }).access.selectedOutline()).toBeNull();
	});

	it('takes a new outline (no parcel id) as the one worked on, which its user may change', () => {
		for (const selected of ['p0', null]) {
			const { current, access: a } = access({ newOutline: true, selected, user: 'u9' });
			expect(a.selectedOutline()).toBe(current);
			expect(a.clickedSelected([3, 3])).toBe(current);
		}
		expect(access({ newOutline: true, user: '' }).access.clickedSelected([3, 3])).toBeNull();
	});

	it.each([
		['the outline\'s technician', { user: 'u1' }, true],
		['the project leader', { user: 'lead' }, true],
		['another user', { user: 'u9' }, false],
		['nobody signed in', { user: undefined }, false],
		['an empty user id, even with an empty leader id', { user: '', leader: '' }, false],
		['a null user id, even with a null leader id', { user: null, leader: null }, false]
	])('%s may change it: %s', (_who, over, allowed) => {
		const { polygons, access: a } = access(over);
		expect(a.permitted(polygons[1])).toBe(allowed);
	});

	it.each([
		['inside the selected outline', [3, 3], true, 'u1'],
		['in its hole', [1.5, 1.5], false, 'u1'],
		['outside it', [5, 5], false, 'u1'],
		['inside it without the right', [3, 3], false, 'u9']
	])('a click %s gives it: %s', (_where, p, hit, user) => {
		const { polygons, access: a } = access({ user });
		expect(a.clickedSelected(p as Position)).toBe(hit ? polygons[1] : null);
	});
});

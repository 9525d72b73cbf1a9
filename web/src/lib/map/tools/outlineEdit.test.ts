// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Position } from 'geojson';
import { holeAt, indexOfOutline, insideOuterRing, insideOutline, ringsOf, setOuterRing } from './outlineEdit';
import type { OutlineFeature } from '../undoHistory';

const square = (x: number, size: number): Position[] => [[x, x], [x + size, x], [x + size, x + size], [x, x + size], [x, x]];
const holed = (): OutlineFeature => ({
	type: 'Feature',
	properties: { id: 'p1' },
	geometry: { type: 'Polygon', coordinates: [square(0, 10), square(1, 1), square(5, 2)] }
});
const multi = (): OutlineFeature => ({
	type: 'Feature',
	properties: {},
	geometry: { type: 'MultiPolygon', coordinates: [[square(0, 10), square(5, 2)], [square(20, 1)]] }
});

describe('outline rings', () => {
	it.each([
		['inside, off the holes', [3, 3], true, true, null],
		['in the second hole', [6, 6], true, false, 2],
		['in the first hole', [1.5, 1.5], true, false, 1],
		['outside', [11, 11], false, false, null]
	])('a point %s', (_where, p, outer, inside, hole) => {
		expect(insideOuterRing(holed(), p as Position)).toBe(outer);
		expect(insideOutline(holed(), p as Position)).toBe(inside);
		expect(holeAt(holed(), p as Position)).toBe(hole);
	});

	it('works on the first polygon of a MultiPolygon', () => {
		expect(ringsOf(multi())).toHaveLength(2);
		expect(insideOuterRing(multi(), [20.5, 20.5])).toBe(false);
		expect(holeAt(multi(), [6, 6])).toBe(1);
	});

	it('sets the outer ring as a copy', () => {
		const o = holed();
		const ring = square(2, 3);
		setOuterRing(o, ring);
		ring[0][0] = 99;
		expect(ringsOf(o)![0][0]).toEqual([2, 2]);
	});

	it('finds an outline by identity first, else by equal content', () => {
		const a = holed();
		const copy = structuredClone(a);
		const list = [multi(), copy, a];
		expect(indexOfOutline(list, a)).toBe(2);
		expect(indexOfOutline([multi(), copy], a)).toBe(1);
		expect(indexOfOutline([multi()], a)).toBe(-1);
		expect(indexOfOutline(list, null)).toBe(-1);
	});
});

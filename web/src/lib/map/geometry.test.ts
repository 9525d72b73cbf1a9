// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { boxCentre, hasGeometry, outlineAt } from './geometry';
import type { OutlineFeature } from './undoHistory';

const square = (id: string, x: number, y: number, size: number, holes: number[][][] = []): OutlineFeature => ({
	type: 'Feature',
	properties: { id },
	geometry: {
		type: 'Polygon',
		coordinates: [[[x, y], [x + size, y], [x + size, y + size], [x, y + size], [x, y]], ...holes]
	}
});

describe('outline geometry', () => {
	const hole = [[2, 2], [3, 2], [3, 3], [2, 3], [2, 2]];
	const outlines = [square('a', 0, 0, 5, [hole]), square('b', 4, 4, 5)];

	it.each([
		['inside the first outline', [1, 1], 'a'],
		['in the first outline\'s hole (outer ring only counts)', [2.5, 2.5], 'a'],
		['where both overlap: the first wins', [4.5, 4.5], 'a'],
		['only in the second', [8, 8], 'b'],
		['outside both', [20, 20], null]
	])('finds the outline %s', (_name, point, id) => {
		expect(outlineAt(outlines, point)?.properties?.id ?? null).toBe(id);
	});

	it('puts a marker at the centre of the bounding box', () => {
		expect(boxCentre(square('a', 100, 30, 2))).toEqual([101, 31]);
	});

	it.each([
		['a polygon', square('a', 0, 0, 1), true],
		['no polygon', undefined, false],
		['an empty record', {}, false],
		['a null geometry', { type: 'Feature', geometry: null, properties: {} }, false],
		['empty coordinates', { type: 'Feature', geometry: { type: 'Polygon', coordinates: [] } }, false]
	])('tells whether %s has a geometry', (_name, polygon, expected) => {
		expect(hasGeometry(polygon)).toBe(expected);
	});
});

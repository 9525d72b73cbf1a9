// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { copyData, sameData } from './sameData';

describe('copyData', () => {
	it('copies stored data whole, sharing no object or array with the original', () => {
		const outline = {
			type: 'Feature',
			properties: { id: 'p1', tags: ['a', null], note: undefined },
			geometry: { type: 'MultiPolygon', coordinates: [[[[0, 0], [1, 0], [1, 1], [0, 0]]], [[[5, 5], [6, 5], [5, 6], [5, 5]]]] }
		};
		const copy = copyData(outline);
		expect(copy).toEqual(outline);
		expect(sameData(copy, outline)).toBe(true);
		copy.geometry.coordinates[1][0][2][0] = 9;
		copy.properties.tags.push('b');
		expect(outline.geometry.coordinates[1][0][2][0]).toBe(5);
		expect(outline.properties.tags).toEqual(['a', null]);
	});

	it.each([null, undefined, 0, 'text', true])('gives %s back as it is', (value) => {
		expect(copyData(value)).toBe(value);
	});
});

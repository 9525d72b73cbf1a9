// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { applyOutline, areaInUnit, sphericalArea, squareMetresToMu, symj } from './area';

// A square of about `side` metres at the equator (one degree of longitude is R·π/180 metres there).
const R = 6371008.8;
const degrees = (metres: number) => (metres / (R * Math.PI)) * 180;
function square(side: number, x = 0, y = 0): number[][] {
	const d = degrees(side);
	return [[x, y], [x + d, y], [x + d, y + d], [x, y + d], [x, y]];
}

describe('symj', () => {
	it.each([
		[1333.34, '2.00'],
		[1000, '1.50'],
		[0, '0.00'],
		[666.67 * 12.3456, '12.35']
	])('%d m² is %s mu', (m2, mu) => {
		expect(squareMetresToMu(m2)).toBe(mu);
	});

	it('measures a 100 m square as 15.00 mu', () => {
		const outline = { type: 'Feature', properties: { id: 'p' }, geometry: { type: 'Polygon', coordinates: [square(100)] } };
		expect(sphericalArea(outline)).toBeCloseTo(10000, -1);
		expect(symj(outline)).toBe('15.00');
	});

	it('takes holes off and adds the parts of a multipolygon', () => {
		const holed = { type: 'Polygon', coordinates: [square(100), square(50, degrees(10), degrees(10))] };
		expect(sphericalArea(holed)).toBeCloseTo(7500, -1);
		const multi = { type: 'MultiPolygon', coordinates: [[square(100)], [square(100, 1, 0)]] };
		expect(sphericalArea(multi)).toBeCloseTo(20000, -1);
	});

	it.each([
		['a removed outline', { type: 'Feature', properties: {}, geometry: null }, ''],
		['no outline', '', ''],
		['a line', { type: 'LineString', coordinates: [[0, 0], [1, 1]] }, '0.00'],
		['a degenerate ring', { type: 'Polygon', coordinates: [[[0, 0], [1, 1], [0, 0]]] }, '0.00']
	])('%s', (_, outline, expected) => {
		expect(symj(outline)).toBe(expected);
	});
});

describe('applyOutline', () => {
	it('takes a reported outline with its area, and a removal keeps the properties without geometry', () => {
		const row = { polygon: '' as unknown, symj: '' };
		const outline = { type: 'Feature', properties: { id: 'parcel_1', jUid: 'u' }, geometry: { type: 'Polygon', coordinates: [square(100)] } };
		applyOutline(row, outline);
		expect(row).toEqual({ polygon: outline, symj: '15.00' });
		applyOutline(row, null);
		expect(row).toEqual({ polygon: { type: 'Feature', properties: { id: 'parcel_1', jUid: 'u' }, geometry: null }, symj: '' });
	});
});

describe('areaInUnit', () => {
	it.each([
		// A hectare is 15 mu exactly.
		[1, '亩', 15],
		[15, '公顷', 1],
		[1.5, '公顷', 0.1],
		[2.2, '亩', 33],
		// A mu in hectares is cut at six decimals, an area in mu at four.
		[1, '公顷', 0.066667],
		[0.123456, '亩', 1.8518],
		[0, '亩', 0],
		[1, '平方米', undefined]
	])('%d to %s is %d', (value, unit, expected) => {
		expect(areaInUnit(value, unit)).toBe(expected);
	});

	it('switching back and forth returns an area typed with up to four decimals', () => {
		for (const typed of [1, 1.5, 22, 0.07, 0.0001, 123.45, 9999.9999, 7.3333, 1234567.8912]) {
			expect(areaInUnit(areaInUnit(typed, '公顷')!, '亩')).toBe(typed);
			expect(areaInUnit(areaInUnit(typed, '亩')!, '公顷')).toBe(typed);
		}
	});
});

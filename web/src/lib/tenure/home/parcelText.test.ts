// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { outlineWithIds } from './parcelText';

describe('outlineWithIds', () => {
	const square = { type: 'Polygon', coordinates: [[[0, 0], [1, 0], [1, 1], [0, 0]]] };
	it.each([
		['a feature keeps its properties', { type: 'Feature', geometry: square, properties: { name: 'x' } }, { type: 'Feature', geometry: square, properties: { name: 'x', id: 'p', jUid: '3' } }],
		['a bare geometry goes inside a feature', square, { type: 'Feature', geometry: square, properties: { id: 'p', jUid: '3' } }],
		['a feature written as text is read', JSON.stringify({ type: 'Feature', geometry: square, properties: null }), { type: 'Feature', geometry: square, properties: { id: 'p', jUid: '3' } }],
		['broken text leaves only the ids', '{not json', { properties: { id: 'p', jUid: '3' } }],
		['no outline leaves only the ids', '', { properties: { id: 'p', jUid: '3' } }]
	])('%s', (_name, outline, expected) => {
		expect(outlineWithIds(outline, 'p', '3')).toEqual(expected);
	});
});

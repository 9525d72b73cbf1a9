// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Position } from 'geojson';
import { dragStep, findGrab, movedIndex, shiftRing } from './vertexEdit';

const near = (a: Position, b: Position) => Math.hypot(a[0] - b[0], a[1] - b[1]) <= 0.1;
const midpoint = (a: Position, b: Position): Position => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
const square = (): Position[] => [[0, 0], [2, 0], [2, 2], [0, 2], [0, 0]];

describe('vertex editing', () => {
	it.each([
		['a vertex', [2, 2], 4],
		['the first vertex', [0, 0], 0],
		['an edge midpoint', [1, 0], 1],
		['the closing edge midpoint', [0, 1], 7],
		['nothing', [1, 1], null]
	])('grabs %s', (_what, at, grab) => {
		expect(findGrab(square(), at, near, midpoint)).toBe(grab);
	});

	it('a midpoint drag inserts one vertex however many steps, ending where the drag ended', () => {
		const ring = square();
		let inserted = false;
		for (const to of [[1, -0.5], [1, -0.7], [1.2, -1]]) inserted = dragStep(ring, 1, to, inserted);
		expect(ring).toEqual([[0, 0], [1.2, -1], [2, 0], [2, 2], [0, 2], [0, 0]]);
		expect(movedIndex(1)).toBe(1);
	});

	it('dragging the first vertex moves the closing position too', () => {
		const ring = square();
		dragStep(ring, 0, [-1, -1], false);
		expect(ring[0]).toEqual([-1, -1]);
		expect(ring[ring.length - 1]).toEqual([-1, -1]);
		expect(ring).toHaveLength(5);
	});

	it('shifts a ring so the chosen vertex lands on the target', () => {
		expect(shiftRing(square(), [0, 0], [10, 10])).toEqual([[10, 10], [12, 10], [12, 12], [10, 12], [10, 10]]);
	});
});

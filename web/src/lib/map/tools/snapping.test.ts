// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Position } from 'geojson';
import { findSnap, isClose, screenMidpoint, snapCandidates, snapped, snapRadius } from './snapping';
import type { OutlineFeature } from '../undoHistory';

// One degree is 100 pixels: positions and pixels are easy to reason about.
const project = ([x, y]: Position) => ({ x: x * 100, y: -y * 100 });
const unproject = ({ x, y }: { x: number; y: number }): Position => [x / 100, -y / 100];

const outline = (ring: Position[], holes: Position[][] = []): OutlineFeature => ({
	type: 'Feature',
	properties: {},
	geometry: { type: 'Polygon', coordinates: [ring, ...holes] }
});

describe('snapping', () => {
	it.each([
		// [zoom, pixel distance, close?]
		[11, 9, true],
		[11, 10, true],
		[11, 12, false],
		[10, 14, true],
		[10, 15, true],
		[10, 16, false],
		[3, 14, true]
	])('at zoom %d a position %d px away is close: %s', (zoom, px, expected) => {
		expect(isClose([0, 0], [px / 100, 0], zoom, project)).toBe(expected);
	});

	it('switches the radius above zoom 10', () => {
		expect([snapRadius(10), snapRadius(10.01), snapRadius(18)]).toEqual([15, 10, 10]);
	});

	const a = outline([[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]], [[[0.4, 0.4], [0.6, 0.4], [0.6, 0.6], [0.4, 0.4]]]);
	const b = outline([[1.05, 0], [2, 0], [2, 1], [1.05, 0]]);

	it('takes outer-ring vertices without the closing position, in set order', () => {
		expect(snapCandidates([a, b])).toEqual([[0, 0], [1, 0], [1, 1], [0, 1], [1.05, 0], [2, 0], [2, 1]]);
	});

	it('snaps to the first close candidate, and leaves a far click where it is', () => {
		const candidates = snapCandidates([a, b]);
		// 1.02 is 2 px from a's vertex and 3 px from b's: a's comes first.
		expect(findSnap([1.02, 0], candidates, 12, project)).toEqual([1, 0]);
		expect(snapped([1.5, 0.5], candidates, 12, project)).toEqual([1.5, 0.5]);
		// Hole vertices are no candidates.
		expect(findSnap([0.41, 0.41], candidates, 12, project)).toBeNull();
		// The returned position is a copy: moving it must not move the outline.
		const hit = snapped([0.01, 0], candidates, 12, project);
		hit[0] = 9;
		expect(a.geometry.coordinates[0][0]).toEqual([0, 0]);
	});

	it('takes the midpoint on screen', () => {
		expect(screenMidpoint([0, 0], [1, 2], project, unproject)).toEqual([0.5, 1]);
	});
});

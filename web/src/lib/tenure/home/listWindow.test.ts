import { describe, expect, it } from 'vitest';
import { listWindow } from './listWindow';

const base = { rowHeight: 50, expanded: -1, expandedHeight: 50, viewport: 500, overscan: 0 };

describe('list window', () => {
	it.each([
		// [count, expanded, expandedHeight, scrollTop, start, end, top, total]
		[10000, -1, 50, 0, 0, 10, 0, 500000],
		[10000, -1, 50, 125, 2, 13, 100, 500000],
		[10000, -1, 50, 499500, 9990, 10000, 499500, 500000],
		// An expanded row of 400 px at position 3: rows after it move down by 350.
		[100, 3, 400, 0, 0, 4, 0, 5350],
		[100, 3, 400, 300, 3, 9, 150, 5350],
		[100, 3, 400, 600, 5, 15, 600, 5350],
		// Expanded row beyond the list (its row was just removed): ignored.
		[5, 9, 400, 0, 0, 5, 0, 250],
		[0, -1, 50, 0, 0, 0, 0, 0]
	])('%i rows, row %i open at %i px, scrolled to %i: rows %i to %i from %i of %i', (count, expanded, expandedHeight, scrollTop, start, end, top, total) => {
		expect(listWindow({ ...base, count, expanded, expandedHeight, scrollTop })).toEqual({ start, end, top, total });
	});

	it('draws a fixed number of rows however long the list', () => {
		const small = listWindow({ ...base, overscan: 4, count: 100, scrollTop: 2000 });
		const large = listWindow({ ...base, overscan: 4, count: 100000, scrollTop: 2000000 });
		expect(small.end - small.start).toBe(large.end - large.start);
		expect(large.end - large.start).toBeLessThanOrEqual(18);
	});
});

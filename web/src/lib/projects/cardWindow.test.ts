import { describe, expect, it } from 'vitest';
import { cardWindow, columnsFor } from './cardWindow';

describe('columnsFor', () => {
	it.each([
		[0, 1],
		[319, 1],
		[320, 1],
		[655, 1],
		[656, 2], // two cards of 320 and one gap
		[1060, 3], // the list of a 1200-pixel window
		[1470, 4] // the list of a 1600-pixel window: four cards of over 350
	])('a list %d pixels wide has %d columns', (width, columns) => {
		expect(columnsFor(width)).toBe(columns);
	});
});

describe('cardWindow', () => {
	// Rows of 100 pixels, three columns, a view 300 pixels high.
	const base = { columns: 3, rowHeight: 100, viewHeight: 300, overscanRows: 1 };
	it.each([
		['no projects', { total: 0, viewTop: 0 }, { start: 0, end: 0, padTop: 0, padBottom: 0 }],
		['a short list is drawn whole', { total: 5, viewTop: 0 }, { start: 0, end: 5, padTop: 0, padBottom: 0 }],
		['at the top: three rows in view and one more', { total: 1000, viewTop: 0 }, { start: 0, end: 12, padTop: 0, padBottom: 330 * 100 }],
		// Rows 10 to 13 in view, 9 and 14 around them; 319 rows below.
		['scrolled into the middle', { total: 1000, viewTop: 1050 }, { start: 27, end: 45, padTop: 900, padBottom: 31900 }],
		// 334 rows, the last holding one card: rows 331 to 333 in view, 330 above them.
		['at the end, with a short last row', { total: 1000, viewTop: 33100 }, { start: 990, end: 1000, padTop: 33000, padBottom: 0 }],
		['the list starts below the top of the view', { total: 1000, viewTop: -200 }, { start: 0, end: 6, padTop: 0, padBottom: 332 * 100 }],
		['scrolled past the end (the list shrank)', { total: 10, viewTop: 5000 }, { start: 9, end: 10, padTop: 300, padBottom: 0 }]
	])('%s', (_, input, expected) => {
		expect(cardWindow({ ...base, ...input })).toEqual(expected);
	});

	it('the padding and the drawn rows always add up to the whole list', () => {
		for (const viewTop of [-500, 0, 37, 999, 12345, 33300, 40000]) {
			const win = cardWindow({ ...base, total: 1000, viewTop });
			const drawnRows = Math.ceil((win.end - win.start) / 3);
			expect(win.padTop + drawnRows * 100 + win.padBottom).toBe(334 * 100);
			expect(win.start % 3).toBe(0);
		}
	});
});

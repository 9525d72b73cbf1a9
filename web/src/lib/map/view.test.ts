import { describe, expect, it } from 'vitest';
import { controlInsets, fitPadding, inFreeArea, NO_INSETS, selectionZoom } from './view';

const rect = (left: number, top: number, width: number, height: number) => ({ left, top, right: left + width, bottom: top + height });
// A map of 560 x 580 pixels beside a panel, 440 pixels from the window's left edge.
const map = rect(440, 70, 560, 580);

describe('controlInsets', () => {
	it('counts each control for the edge it lies nearest, as far as it reaches in', () => {
		const toolbar = rect(440, 80, 560, 40); // top centre, as wide as the map
		const hint = rect(520, 128, 400, 30); // under the toolbar
		const compassAndZoom = rect(900, 250, 90, 190); // right edge, centred
		const infoBar = rect(520, 600, 400, 40); // bottom centre
		expect(controlInsets(map, [toolbar, hint, compassAndZoom, infoBar])).toEqual({ top: 88, right: 100, bottom: 50, left: 0 });
	});

	it('ignores controls that are not laid out', () => {
		expect(controlInsets(map, [rect(500, 100, 0, 0)])).toEqual(NO_INSETS);
	});
});

describe('fitPadding', () => {
	it('adds the margin to every edge', () => {
		expect(fitPadding({ top: 88, right: 100, bottom: 50, left: 0 }, 560, 580)).toEqual({ top: 138, right: 150, bottom: 100, left: 50 });
	});

	it('shrinks the padding of a small map so two thirds at most are padding', () => {
		const padding = fitPadding({ top: 0, right: 100, bottom: 0, left: 0 }, 300, 600);
		expect(padding.left + padding.right).toBeCloseTo(200, 6);
		expect(padding.right / padding.left).toBeCloseTo(3, 6);
		expect(padding.top).toBe(50);
	});
});

describe('inFreeArea', () => {
	const insets = { top: 88, right: 100, bottom: 50, left: 0 };
	it.each([
		['well inside', [{ x: 100, y: 200 }, { x: 300, y: 400 }], true],
		['under the compass', [{ x: 100, y: 200 }, { x: 480, y: 300 }], false],
		['under the toolbar', [{ x: 100, y: 60 }, { x: 300, y: 300 }], false],
		['off the map', [{ x: -20, y: 200 }, { x: 300, y: 300 }], false]
	])('%s', (_, points, expected) => {
		expect(inFreeArea(points, 560, 580, insets)).toBe(expected);
	});
});

describe('selectionZoom', () => {
	it.each([
		// A parcel in view, at a zoom the user chose: the map stays.
		['in view at zoom 15', 15, 17, true, null],
		['in view at the selection zoom', 13, 16, true, null],
		// Elsewhere: the map goes there at the user's zoom, or out far enough to show it whole.
		['elsewhere at zoom 18.7, fitting at 16', 18.7, 16, false, 16],
		['elsewhere at zoom 14, fitting at 17', 14, 17, false, 14],
		// Far out: in to the selection zoom, no further than the parcel fits.
		['in view at zoom 9', 9, 16, true, 13],
		['elsewhere at zoom 9, fitting at 11', 9, 11, false, 11],
		['in view at zoom 11, fitting at 11', 11, 11, true, null]
	])('%s', (_, zoom, fitZoom, inView, expected) => {
		expect(selectionZoom(zoom, fitZoom, inView)).toBe(expected);
	});
});

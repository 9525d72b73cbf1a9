// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { boundsOf, revealBounds, showSelected, type CameraMap } from './camera';
import { NO_INSETS, SELECTION_ZOOM } from './view';
import type { OutlineFeature } from './undoHistory';

const outline = (coordinates: unknown, type = 'Polygon'): OutlineFeature => ({ type: 'Feature', properties: {}, geometry: { type, coordinates } }) as OutlineFeature;
const square = (x: number, y: number, size: number) => [[x, y], [x + size, y], [x + size, y + size], [x, y + size], [x, y]];

/** A map of 1000 x 1000 pixels showing 0..10 in both directions (y downwards), at `zoom`; an outline fits at `fitZoom`. */
function fakeMap(zoom: number, fitZoom = 16) {
	return {
		getContainer: () => ({ getBoundingClientRect: () => ({ width: 1000, height: 1000 }) }),
		project: ([x, y]: [number, number]) => ({ x: x * 100, y: 1000 - y * 100 }),
		getBearing: () => 0,
		getZoom: () => zoom,
		cameraForBounds: vi.fn((_bounds: unknown, options: { maxZoom?: number }) => ({ center: [0, 0], zoom: Math.min(fitZoom, options.maxZoom ?? Infinity) })),
		flyTo: vi.fn(),
		fitBounds: vi.fn()
	};
}
const asCamera = (m: ReturnType<typeof fakeMap>) => m as unknown as CameraMap;

describe('boundsOf', () => {
	it.each([
		['a polygon with a hole', outline([square(1, 2, 3), square(2, 3, 1)]), [1, 2, 4, 5]],
		['a multipolygon', outline([[square(1, 2, 1)], [[[-3, 7], [0, 9], [-3, 7]]]], 'MultiPolygon'), [-3, 2, 2, 9]]
	] as const)('%s', (_, feature, bounds) => {
		expect(boundsOf(feature)).toEqual(bounds);
	});
});

describe('showing a selected parcel', () => {
	it.each([
		['in view, the map close enough: stays', 14, 16, square(4, 4, 1), null],
		['in view, the map far out: moves in to the selection zoom', 10, 16, square(4, 4, 1), SELECTION_ZOOM],
		['out of view: moves to it at the user zoom', 15, 16, square(20, 20, 1), 15],
		['too large for the selection zoom: as close as it fits', 10, 12, square(4, 4, 1), 12]
	] as const)('%s', (_, zoom, fitZoom, ring, flyZoom) => {
		const m = fakeMap(zoom, fitZoom);
		showSelected(asCamera(m), NO_INSETS, outline([ring]));
		if (flyZoom === null) expect(m.flyTo).not.toHaveBeenCalled();
		else expect(m.flyTo).toHaveBeenCalledWith(expect.objectContaining({ zoom: flyZoom, speed: 1, curve: 1 }));
	});
});

describe('revealing a new outline', () => {
	it.each([
		['in the free part of the map: stays', { ...NO_INSETS }, [4, 4, 5, 5], false],
		['under a control: fits it', { ...NO_INSETS, top: 600 }, [4, 4, 5, 5], true],
		['out of view: fits it', { ...NO_INSETS }, [20, 20, 21, 21], true]
	] as const)('%s', (_, insets, bounds, fits) => {
		const m = fakeMap(14);
		revealBounds(asCamera(m), insets, [...bounds]);
		expect(m.fitBounds).toHaveBeenCalledTimes(fits ? 1 : 0);
	});
});

// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { addSketchLayers, chooseFirstView, FIRST_VIEW_ZOOM, FLIGHT_ZOOM, INITIAL_CENTRE, INITIAL_ZOOM, openingView, SKETCH_SOURCES } from './mapSetup';

const PLACE: [number, number] = [118.3, 26.1];

describe('the first view', () => {
	it.each([
		['jumps to the project: opens there', { lngLat: PLACE, locate: false, flyTo: false }, { center: PLACE, zoom: FIRST_VIEW_ZOOM }, ['jumpTo', { center: PLACE, zoom: FIRST_VIEW_ZOOM }]],
		['flies to the project: opens far out', { lngLat: PLACE, locate: false, flyTo: true }, { center: INITIAL_CENTRE, zoom: INITIAL_ZOOM }, ['flyTo', { center: PLACE, zoom: FLIGHT_ZOOM, essential: true }]],
		['has no project place: stays far out', { lngLat: null, locate: false, flyTo: false }, { center: INITIAL_CENTRE, zoom: INITIAL_ZOOM }, null],
		['goes to the user: opens far out', { lngLat: PLACE, locate: true, flyTo: false }, { center: INITIAL_CENTRE, zoom: INITIAL_ZOOM }, ['flyTo', { center: [120, 30], zoom: FLIGHT_ZOOM, essential: true }]]
	] as const)('a map that %s', (_, view, opening, move) => {
		expect(openingView(view)).toEqual(opening);
		const m = { flyTo: vi.fn(), jumpTo: vi.fn() };
		const geolocation = { getCurrentPosition: vi.fn((found: PositionCallback) => found({ coords: { longitude: 120, latitude: 30 } } as GeolocationPosition)) };
		chooseFirstView(m, view, { geolocation }, () => {});
		expect(m.flyTo.mock.calls.length + m.jumpTo.mock.calls.length).toBe(move ? 1 : 0);
		if (move) expect(m[move[0]]).toHaveBeenCalledWith(move[1]);
	});

	it('tells of a page without geolocation, and stays where it opened', () => {
		const m = { flyTo: vi.fn(), jumpTo: vi.fn() };
		const noLocation = vi.fn();
		chooseFirstView(m, { lngLat: PLACE, locate: true, flyTo: false }, {}, noLocation);
		expect(noLocation).toHaveBeenCalled();
		expect(m.flyTo).not.toHaveBeenCalled();
		expect(m.jumpTo).not.toHaveBeenCalled();
	});
});

it('the sketch has its own sources, each drawn by a layer above the ones before', () => {
	const m = { addSource: vi.fn(), addLayer: vi.fn() };
	addSketchLayers(m);
	expect(m.addSource.mock.calls.map(([id, source]) => [id, source.data.features])).toEqual(SKETCH_SOURCES.map((id) => [id, []]));
	expect(m.addLayer.mock.calls.map(([layer]) => [layer.source, layer.type])).toEqual([
		['aux-lines', 'line'],
		['aux-polygons', 'fill']
	]);
});

// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { Feature, LineString, Position } from 'geojson';
import type { Marker } from 'maplibre-gl';
import { EditState } from './editState';
import { SAMPLE_INTERVAL_MS, Sketch, SKETCH_MARKER_RADIUS, type SketchMarkers, type SketchSource } from './sketch';

function fakeMarkers() {
	const added: { at: Position; radius?: number; colour?: string }[] = [];
	const markers: SketchMarkers = {
		drawMarkers: [],
		addCircleMarker(lng, lat, radius, colour) {
			added.push({ at: [lng, lat], radius, colour });
			const marker = {} as Marker;
			markers.drawMarkers.push(marker);
			return marker;
		},
		clearDrawMarkers() {
			markers.drawMarkers = [];
		}
	};
	return { markers, added };
}

function setUp() {
	const state = new EditState();
	const { markers, added } = fakeMarkers();
	const shown = new Map<SketchSource, Feature[]>();
	const record = vi.fn();
	let clock = 1000;
	const sketch = new Sketch({
		state,
		markers: () => markers,
		write: (source, features) => shown.set(source, features),
		record,
		now: () => clock
	});
	const tick = (ms: number) => (clock += ms);
	const lines = (source: SketchSource = 'aux-lines') =>
		(shown.get(source) ?? []).map((f) => (f as Feature<LineString>).geometry.coordinates);
	return { state, markers, added, shown, record, sketch, tick, lines };
}

describe('sketch', () => {
	it('joins each new point to the last one, and from the third point on back to the first', () => {
		const { state, sketch, lines, record, added } = setUp();
		sketch.addPoint([0, 0]);
		expect(lines()).toEqual([]);
		sketch.addPoint([1, 0]);
		sketch.addPoint([1, 1]);
		expect(lines()).toEqual([[[0, 0], [1, 0]], [[1, 0], [1, 1], [0, 0]]]);
		expect(state.auxPoints).toEqual([[0, 0], [1, 0], [1, 1]]);
		expect(record).toHaveBeenCalledTimes(3);
		expect(added).toEqual([0, 1, 2].map((i) => ({ at: state.auxPoints[i], radius: SKETCH_MARKER_RADIUS, colour: '#FF0000' })));
	});

	it('ignores a point it already has, without recording', () => {
		const { state, sketch, record, added } = setUp();
		sketch.addPoint([0, 0]);
		sketch.addPoint([0, 0]);
		expect(state.auxPoints).toHaveLength(1);
		expect(added).toHaveLength(1);
		expect(record).toHaveBeenCalledTimes(1);
	});

	it('shows the rubber band, and the shape preview once two points are set, without keeping them', () => {
		const { state, sketch, lines, shown } = setUp();
		sketch.showRubberBand([5, 5]);
		expect(shown.size).toBe(0);
		sketch.addPoint([0, 0]);
		sketch.showRubberBand([1, 0]);
		expect(lines()).toEqual([[[0, 0], [1, 0]]]);
		expect(shown.has('aux-polygons')).toBe(false);
		sketch.addPoint([1, 0]);
		sketch.showRubberBand([1, 1]);
		expect(lines()).toEqual([[[0, 0], [1, 0]], [[1, 0], [1, 1], [0, 0]]]);
		expect(lines('aux-polygons')).toEqual([[[[0, 0], [1, 0], [1, 1], [0, 0]]]]);
		expect(state.auxLines).toHaveLength(1);
		expect(state.auxPolygons).toEqual([]);
	});

	it('drops the closing segment of the last line while the band is shown past three points', () => {
		const { state, sketch } = setUp();
		for (const p of [[0, 0], [1, 0], [1, 1]]) sketch.addPoint(p);
		sketch.showRubberBand([0, 1]);
		expect(state.auxLines[1].geometry.coordinates).toEqual([[1, 0], [1, 1]]);
	});

	it('clears points, lines, preview and markers', () => {
		const { state, sketch, markers, shown } = setUp();
		for (const p of [[0, 0], [1, 0], [1, 1]]) sketch.addPoint(p);
		state.auxPolygons = [{ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: [] } }];
		sketch.clear();
		expect([state.auxPoints, state.auxLines, state.auxPolygons, markers.drawMarkers]).toEqual([[], [], [], []]);
		expect([shown.get('aux-lines'), shown.get('aux-polygons')]).toEqual([[], []]);
	});

	it('takes the newest vertex back with its marker and line, down to an empty sketch', () => {
		const { state, sketch, markers, added, record, lines, shown } = setUp();
		const square = [[0, 0], [1, 0], [1, 1], [0, 1]];
		for (const p of square) sketch.addPoint(p);
		sketch.showRubberBand([0.5, 2]);
		// Each step back shows the sketch exactly as it was when that many vertices were placed.
		for (let n = 3; n >= 0; n--) {
			const before = setUp();
			for (const p of square.slice(0, n)) before.sketch.addPoint(p);
			added.length = 0;
			expect(sketch.removeLastPoint()).toBe(true);
			expect(state.auxPoints).toEqual(square.slice(0, n));
			expect(state.auxLines).toEqual(before.state.auxLines);
			expect(lines()).toEqual(before.lines());
			expect(shown.get('aux-polygons')).toEqual([]);
			expect(markers.drawMarkers).toHaveLength(n);
			expect(added.map((m) => m.at)).toEqual(square.slice(0, n));
		}
		expect(record).toHaveBeenCalledTimes(8);
		expect(sketch.removeLastPoint()).toBe(false);
		expect(record).toHaveBeenCalledTimes(8);
	});

	it('puts back a marker on every vertex of a drawing, and on the start of a freehand line only', () => {
		const { state, sketch, markers, added } = setUp();
		state.auxPoints = [[0, 0], [1, 0], [1, 1]];
		sketch.showMarkers(false);
		expect(added.map((m) => m.at)).toEqual(state.auxPoints);
		markers.clearDrawMarkers();
		added.length = 0;
		sketch.showMarkers(true);
		expect(added.map((m) => m.at)).toEqual([[0, 0]]);
	});

	it('samples a freehand line no more often than the interval, and only once started', () => {
		const { state, sketch, tick } = setUp();
		sketch.freehandSample([9, 9]);
		expect(state.auxLines).toEqual([]);
		sketch.freehandStart([0, 0]);
		sketch.freehandStart([5, 5]);
		expect(state.auxPoints).toEqual([[0, 0]]);
		sketch.freehandSample([1, 0]);
		tick(SAMPLE_INTERVAL_MS - 1);
		sketch.freehandSample([2, 0]);
		tick(1);
		sketch.freehandSample([3, 0]);
		expect(state.auxPoints).toEqual([[0, 0], [1, 0], [3, 0]]);
		expect(state.auxLines.map((l) => l.geometry.coordinates)).toEqual([[[0, 0], [1, 0]], [[1, 0], [3, 0]]]);
	});

	it('adds a line but no point for a freehand sample at a point it has', () => {
		const { state, sketch, tick } = setUp();
		sketch.freehandStart([0, 0]);
		sketch.freehandSample([1, 0]);
		tick(SAMPLE_INTERVAL_MS);
		sketch.freehandSample([0, 0]);
		expect(state.auxPoints).toEqual([[0, 0], [1, 0]]);
		expect(state.auxLines).toHaveLength(2);
	});
});

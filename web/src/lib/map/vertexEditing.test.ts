import { describe, expect, it, vi } from 'vitest';
import type { Position } from 'geojson';
import type { Marker } from 'maplibre-gl';
import { editAccess } from './editAccess';
import { EditState } from './editState';
import { Sketch } from './sketch';
import type { GisTool } from './tools';
import { ringsOf } from './tools/outlineEdit';
import type { OutlineFeature } from './undoHistory';
import { CHOSEN_VERTEX_COLOUR, FIXED_VERTEX_COLOUR, VertexEditor, type VertexMarkers } from './vertexEditing';

type FakeMarker = Marker & { at: Position; colour?: string };

const square = (x: number, y: number, size: number): Position[] => [[x, y], [x + size, y], [x + size, y + size], [x, y + size], [x, y]];
const parcel = (id: string, rings: Position[][]): OutlineFeature => ({
	type: 'Feature',
	properties: { id, jUid: 'u1' },
	geometry: { type: 'Polygon', coordinates: rings }
});

function fakeMarkers() {
	const markers: VertexMarkers = {
		drawMarkers: [],
		addCircleMarker(lng, lat, _radius, colour) {
			const el = document.createElement('div');
			const marker = { at: [lng, lat], colour, getElement: () => el } as unknown as FakeMarker;
			marker.getLngLat = () => ({ toArray: () => marker.at }) as ReturnType<Marker['getLngLat']>;
			markers.drawMarkers.push(marker);
			return marker;
		},
		clearDrawMarkers() {
			markers.drawMarkers = [];
		},
		removeMarker(marker) {
			const i = markers.drawMarkers.indexOf(marker);
			if (i >= 0) markers.drawMarkers.splice(i, 1);
		},
		updateMarkerColor(marker, colour) {
			(marker as FakeMarker).colour = colour;
		}
	};
	return markers;
}

/**
 * p1: a square from (0, 0) to (4, 4) with a hole from (1, 1) to (2, 2) and one from (2.5, 2.5) to (3.5, 3.5);
 * p2: its neighbour from (4, 0) to (8, 4); p3: apart, with a vertex at (10, 10). Positions are "near" within 0.1.
 */
function setUp({ tool = 'edit' as GisTool | null, selected = 'p1', locked = false, neighbours = ['p2'] } = {}) {
	const state = new EditState();
	state.polygons = [
		parcel('p1', [square(0, 0, 4), square(1, 1, 1), square(2.5, 2.5, 1)]),
		parcel('p2', [square(4, 0, 4)]),
		parcel('p3', [square(10, 10, 1)])
	];
	const markers = fakeMarkers();
	const record = vi.fn();
	const writeParcels = vi.fn();
	const sketch = new Sketch({ state, markers: () => markers, write: () => {}, record });
	const near = (a: Position, b: Position) => Math.hypot(a[0] - b[0], a[1] - b[1]) <= 0.1;
	const editor = new VertexEditor({
		state,
		sketch,
		access: editAccess({ polygons: () => state.polygons, selectedId: () => selected, userId: () => 'u1', leaderId: () => null, current: () => state.currentEditPolygon }),
		markers: () => markers,
		tool: () => tool,
		hasMap: () => true,
		locked: () => locked,
		neighbourIds: () => neighbours,
		near,
		midpoint: (a, b) => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2],
		findSnap: (at, candidates) => candidates.find((c) => Math.hypot(at[0] - c[0], at[1] - c[1]) <= 0.5) ?? null,
		writeParcels,
		record
	});
	const [p1, p2] = state.polygons;
	const drag = (marker: Marker, ...path: Position[]) => {
		editor.onMarkerDrag('dragstart', marker);
		for (const [i, p] of path.entries()) {
			(marker as FakeMarker).at = p;
			editor.onMarkerDrag(i === path.length - 1 ? 'dragend' : 'drag', marker);
		}
	};
	const markerAt = (p: Position) => markers.drawMarkers.find((m) => near((m as FakeMarker).at, p))!;
	const editedRing = () => ringsOf(state.auxPolygons[0])![0];
	return { state, markers, record, writeParcels, editor, p1, p2, drag, markerAt, editedRing };
}

describe('vertex editing', () => {
	it('takes the clicked selected outline into the edit set with a vertex and a midpoint marker per edge', () => {
		const { state, markers, record, editor, p1 } = setUp();
		editor.editClick([3, 0.5]);
		expect(state.auxPolygons).toEqual([p1]);
		expect(state.polygons).not.toContain(p1);
		expect(state.auxLines[0].geometry.coordinates).toEqual(square(0, 0, 4));
		const kinds = markers.drawMarkers.map((m) => ({ ...m.getElement().dataset }));
		expect(kinds).toEqual([0, 1, 2, 3].flatMap((i) => [{ vertex: String(i) }, { midpoint: String(i) }]));
		expect((markers.drawMarkers[1] as FakeMarker).at).toEqual([2, 0]);
		expect(record).toHaveBeenCalledTimes(1);
	});

	it.each([
		['in a hole', 'p1', [1.5, 1.5]],
		['outside the outline', 'p1', [5, 1]],
		['with another parcel selected', 'p3', [3, 0.5]]
	])('ignores a click %s', (_where, selected, p) => {
		const { state, record, editor } = setUp({ selected });
		editor.editClick(p as Position);
		expect(state.auxPolygons).toEqual([]);
		expect(record).not.toHaveBeenCalled();
	});

	it('drags the first vertex, closing position included, and makes fresh markers after the drag', () => {
		const { state, markers, record, editor, drag, markerAt, editedRing, p2 } = setUp();
		editor.editClick([3, 0.5]);
		record.mockClear();
		drag(markerAt([0, 0]), [-1, -0.5], [-1, -1]);
		expect(editedRing()).toEqual([[-1, -1], [4, 0], [4, 4], [0, 4], [-1, -1]]);
		expect(state.auxLines[0].geometry.coordinates).toEqual(editedRing());
		expect(markers.drawMarkers).toHaveLength(8);
		expect(record).toHaveBeenCalledTimes(1);
		expect(ringsOf(p2)![0]).toEqual(square(4, 0, 4));
	});

	it('turns a dragged midpoint into one new vertex', () => {
		const { editor, drag, markerAt, editedRing } = setUp();
		editor.editClick([3, 0.5]);
		drag(markerAt([2, 0]), [2, -0.5], [2, -1]);
		expect(editedRing()).toEqual([[0, 0], [2, -1], [4, 0], [4, 4], [0, 4], [0, 0]]);
	});

	it('snaps a dropped vertex onto a vertex of another outline', () => {
		const { editor, drag, markerAt, editedRing } = setUp();
		editor.editClick([3, 0.5]);
		drag(markerAt([4, 4]), [9.8, 9.7]);
		expect(editedRing()[2]).toEqual([10, 10]);
	});

	it.each([
		['with neighbour editing on', true, ['p2'], [5, 5]],
		['with neighbour editing off', false, ['p2'], [4, 4]],
		['for a parcel not among the neighbours', true, [], [4, 4]]
	])('moves the shared vertex of a neighbour %s as needed', (_how, adjacent, neighbours, expected) => {
		const { editor, drag, markerAt, editedRing, writeParcels, p2 } = setUp({ neighbours });
		editor.adjacentEdit = adjacent;
		editor.editClick([3, 0.5]);
		writeParcels.mockClear();
		drag(markerAt([4, 4]), [5, 5]);
		expect(editedRing()[2]).toEqual([5, 5]);
		expect(ringsOf(p2)![0][3]).toEqual(expected);
		expect(writeParcels).toHaveBeenCalledTimes(adjacent && neighbours.length > 0 ? 1 : 0);
	});

	it('ignores drag events of a marker other than the one dragged', () => {
		const { editor, markerAt, editedRing } = setUp();
		editor.editClick([3, 0.5]);
		const grabbed = markerAt([0, 0]);
		const other = markerAt([4, 0]);
		editor.onMarkerDrag('dragstart', grabbed);
		(other as FakeMarker).at = [7, 7];
		editor.onMarkerDrag('drag', other);
		editor.reset();
		(grabbed as FakeMarker).at = [7, 7];
		editor.onMarkerDrag('dragend', grabbed);
		expect(editedRing()).toEqual(square(0, 0, 4));
	});

	it('takes a hole out to edit it, and puts it back when another hole is chosen', () => {
		const { state, editor, p1, record } = setUp({ tool: 'editHole' });
		editor.editHoleClick([1.5, 1.5]);
		expect(ringsOf(p1)).toEqual([square(0, 0, 4), square(2.5, 2.5, 1)]);
		expect(ringsOf(state.auxPolygons[0])).toEqual([square(1, 1, 1)]);
		editor.editHoleClick([3, 3]);
		expect(ringsOf(p1)).toEqual([square(0, 0, 4), square(1, 1, 1)]);
		expect(ringsOf(state.auxPolygons[0])).toEqual([square(2.5, 2.5, 1)]);
		editor.editHoleClick([0.5, 0.5]);
		expect(record).toHaveBeenCalledTimes(2);
	});

	it('corrects an outline by shifting it so the chosen vertex lands on the click', () => {
		const { state, markers, editor, record } = setUp({ tool: 'correct' });
		editor.correctClick([3, 0.5]);
		expect(markers.drawMarkers.map((m) => (m as FakeMarker).colour)).toEqual(Array(4).fill(FIXED_VERTEX_COLOUR));
		editor.onMarkerClick(markers.drawMarkers[1]);
		editor.onMarkerClick(markers.drawMarkers[2]);
		expect(markers.drawMarkers.map((m) => (m as FakeMarker).colour)).toEqual([
			FIXED_VERTEX_COLOUR, FIXED_VERTEX_COLOUR, CHOSEN_VERTEX_COLOUR, FIXED_VERTEX_COLOUR
		]);
		editor.correctClick([5, 6]);
		expect(ringsOf(state.auxPolygons[0])![0]).toEqual(square(1, 2, 4));
		expect(state.auxLines[0].geometry.coordinates).toEqual(square(1, 2, 4));
		// The same vertex stays chosen on the fresh markers.
		expect((markers.drawMarkers[2] as FakeMarker).colour).toBe(CHOSEN_VERTEX_COLOUR);
		expect(record).toHaveBeenCalledTimes(2);
	});

	it.each([
		['no vertex is chosen', { tool: 'correct', locked: false }, false],
		['the vertex is clicked on the spot', { tool: 'correct', locked: false }, true],
		['a job is pending', { tool: 'correct', locked: true }, true],
		['another tool is on', { tool: 'edit', locked: false }, true]
	] as [string, { tool: GisTool; locked: boolean }, boolean][])('does not shift the outline when %s', (_when, options, clickVertex) => {
		const { state, markers, editor } = setUp(options);
		editor.correctClick([3, 0.5]);
		if (clickVertex) editor.onMarkerClick(markers.drawMarkers[2]);
		editor.correctClick(options.locked || options.tool !== 'correct' ? [5, 6] : [4, 4]);
		expect(ringsOf(state.auxPolygons[0])![0]).toEqual(square(0, 0, 4));
	});
});

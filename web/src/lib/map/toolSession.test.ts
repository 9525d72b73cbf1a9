// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { Position } from 'geojson';
import { EditState } from './editState';
import type { Sketch } from './sketch';
import type { GisTool } from './tools';
import { ToolSession } from './toolSession';
import { ringsOf } from './tools/outlineEdit';
import { UndoHistory, type OutlineFeature } from './undoHistory';

const square = (x: number, y: number, size: number): Position[] => [[x, y], [x + size, y], [x + size, y + size], [x, y + size], [x, y]];
const parcel = (id: string | null, rings: Position[][]): OutlineFeature => ({
	type: 'Feature',
	properties: id === null ? {} : { id },
	geometry: { type: 'Polygon', coordinates: rings }
});

function setUp({ tool = null as GisTool | null, locked = false, selected = 'p1' as string | null } = {}) {
	const state = new EditState();
	const p1 = parcel('p1', [square(0, 0, 4)]);
	const p2 = parcel('p2', [square(4, 0, 4)]);
	state.polygons = [p1, p2];
	const history = new UndoHistory<GisTool | null>();
	state.onChanging = (outline) => history.changing(outline);
	const sketch = {
		clear: vi.fn(() => {
			state.auxPolygons = [];
			state.auxPoints = [];
		}),
		showMarkers: vi.fn()
	};
	const host = {
		state,
		sketch: sketch as unknown as Sketch,
		history,
		pipeline: { locked: () => locked, cancel: vi.fn() },
		vertices: { reset: vi.fn(), makeMarkers: vi.fn() },
		longPress: { cancel: vi.fn() },
		markers: () => ({ clearDrawMarkers: vi.fn() }),
		tool: () => tool,
		setTool: vi.fn((t: GisTool | null) => (tool = t)),
		doubleClickZoom: vi.fn(),
		selectedId: () => selected,
		write: vi.fn(),
		writeParcels: vi.fn(),
		setCurrent: vi.fn((outline: OutlineFeature | null) => (state.currentEditPolygon = outline)),
		report: vi.fn(),
		busy: vi.fn()
	};
	const session = new ToolSession(host);
	return { state, p1, p2, history, sketch, host, session, tool: () => tool };
}

describe('choosing a tool', () => {
	it('turns it on, and off again when chosen again, recording each', () => {
		const s = setUp();
		s.session.choose('draw');
		expect(s.tool()).toBe('draw');
		expect(s.host.doubleClickZoom).toHaveBeenLastCalledWith(false);
		s.session.choose('draw');
		expect(s.tool()).toBeNull();
		expect(s.host.doubleClickZoom).toHaveBeenLastCalledWith(true);
		expect(s.sketch.clear).toHaveBeenCalled();
		expect(s.history.size).toBe(2);
		expect(s.host.longPress.cancel).toHaveBeenCalled();
	});

	it('is refused while geometry work is under way', () => {
		const s = setUp({ tool: 'draw', locked: true });
		s.session.choose('edit');
		expect(s.host.busy).toHaveBeenCalled();
		expect(s.tool()).toBe('draw');
		expect(s.history.size).toBe(0);
	});

	it.each(['edit', 'correct'] as const)('ending %s puts the outline under edit back into the parcel set and tells the page', (tool) => {
		const s = setUp({ tool });
		const edited = parcel('p3', [square(10, 10, 1)]);
		s.state.auxPolygons = [edited];
		s.session.choose('draw');
		expect(s.state.polygons).toEqual([s.p1, s.p2, edited]);
		expect(s.state.currentEditPolygon).toBe(edited);
		expect(s.host.report).toHaveBeenCalledWith(edited);
		expect(s.state.auxPolygons).toEqual([]);
		expect(s.host.vertices.reset).toHaveBeenCalled();
	});

	it('ending the hole editor puts the edited hole back into the parcel it lies in', () => {
		const s = setUp({ tool: 'editHole' });
		const hole = square(5, 1, 1);
		s.state.auxPolygons = [parcel(null, [hole])];
		s.session.choose('editHole');
		expect(ringsOf(s.p2)).toEqual([square(4, 0, 4), hole]);
		expect(s.state.currentEditPolygon).toBe(s.p2);
		expect(s.host.report).toHaveBeenCalledWith(s.p2);
		expect(s.tool()).toBeNull();
	});
});

describe('stepping back and forward', () => {
	it('cancels work under way and puts the recorded state back, its sketch markers with it', () => {
		const s = setUp();
		s.session.choose('trim');
		s.state.auxPoints = [[1, 1]];
		s.session.record();
		s.session.choose('lastStep');
		expect(s.host.pipeline.cancel).toHaveBeenCalled();
		expect(s.tool()).toBe('trim');
		expect(s.state.auxPoints).toEqual([]);
		expect(s.host.write).toHaveBeenCalledWith('aux-lines', []);
		expect(s.sketch.showMarkers).toHaveBeenLastCalledWith(true);
		s.session.choose('nextStep');
		expect(s.state.auxPoints).toEqual([[1, 1]]);
		// Nothing to step to: nothing changes.
		s.session.choose('nextStep');
		expect(s.state.auxPoints).toEqual([[1, 1]]);
	});

	it('an outline under edit gets its vertex markers back', () => {
		const s = setUp({ tool: 'edit' });
		s.state.auxPolygons = [parcel('p3', [square(10, 10, 1)])];
		s.session.restore(s.session.snapshot());
		expect(s.host.vertices.makeMarkers).toHaveBeenCalled();
		expect(s.sketch.showMarkers).not.toHaveBeenCalled();
	});

	it.each([
		["the selected parcel's outline", 'p1', true],
		['a new outline, not stored yet', null, true],
		["another parcel's outline", 'p2', false],
		['no outline', undefined, false]
	] as const)('tells the page of %s', (_, current, told) => {
		const s = setUp();
		const outline = current === undefined ? null : current === null ? parcel(null, [square(20, 20, 1)]) : s.state.polygons.find((p) => p.properties!.id === current)!;
		s.session.restore({ ...s.session.snapshot(), currentEditPolygon: outline });
		expect(s.state.currentEditPolygon).toBe(outline);
		expect(s.host.report).toHaveBeenCalledTimes(told ? 1 : 0);
	});
});

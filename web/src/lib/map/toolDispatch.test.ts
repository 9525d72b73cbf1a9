// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Position } from 'geojson';
import { editAccess } from './editAccess';
import { EditState } from './editState';
import type { Sketch } from './sketch';
import { ToolDispatch, type ToolInputMap } from './toolDispatch';
import type { GisTool } from './tools';
import { LONG_PRESS_MS } from './tools/longPress';
import { ringsOf } from './tools/outlineEdit';
import type { OutlineFeature } from './undoHistory';

const square = (x: number, y: number, size: number): Position[] => [[x, y], [x + size, y], [x + size, y + size], [x, y + size], [x, y]];
const parcel = (id: string, rings: Position[][], jUid = 'u1'): OutlineFeature => ({
	type: 'Feature',
	properties: { id, jUid },
	geometry: { type: 'Polygon', coordinates: rings }
});

/** p1: (0, 0) to (4, 4) with a hole from (1, 1) to (2, 2), selected; p2 beside it, drawn by another user. */
function setUp({ tool = 'draw' as GisTool | null, locked = false, takesInput = true } = {}) {
	const state = new EditState();
	const p1 = parcel('p1', [square(0, 0, 4), square(1, 1, 1)]);
	const p2 = parcel('p2', [square(4, 0, 4)], 'u2');
	state.polygons = [p1, p2];
	const sketch = {
		addPoint: vi.fn((p: Position) => state.auxPoints.push(p)),
		freehandStart: vi.fn(),
		freehandSample: vi.fn(),
		showRubberBand: vi.fn(),
		removeLastPoint: vi.fn(() => state.auxPoints.pop())
	};
	const pipeline = { locked: () => locked, drawFinish: vi.fn(), holeFinish: vi.fn(), freehandFinish: vi.fn() };
	const vertices = { editClick: vi.fn(), editHoleClick: vi.fn(), correctClick: vi.fn(), onMarkerClick: vi.fn(), onMarkerDrag: vi.fn() };
	const host = {
		state,
		sketch: sketch as unknown as Sketch,
		access: editAccess({ polygons: () => state.polygons, selectedId: () => 'p1', userId: () => 'u1', leaderId: () => null, current: () => state.currentEditPolygon }),
		pipeline,
		vertices,
		tool: () => tool,
		takesInput: () => takesInput,
		snap: (p: Position): Position => [Math.round(p[0]), Math.round(p[1])],
		removeName: vi.fn(),
		clearTool: vi.fn(() => (tool = null)),
		writeParcels: vi.fn(),
		setCurrent: vi.fn((outline: OutlineFeature | null) => (state.currentEditPolygon = outline)),
		report: vi.fn(),
		record: vi.fn()
	};
	const dispatch = new ToolDispatch(host);
	return { state, p1, p2, sketch, pipeline, vertices, host, dispatch };
}

/** A map that keeps its listeners, for events sent by hand. */
function fakeMap() {
	const listeners = new Map<string, (e?: unknown) => void>();
	const map = { on: (type: string, listener: (e?: unknown) => void) => listeners.set(type, listener) } as unknown as ToolInputMap;
	const send = (type: string, at: Position = [0.5, 0.5], point = { x: 10, y: 10 }) => {
		const e = { lngLat: { lng: at[0], lat: at[1] }, point, preventDefault: vi.fn() };
		listeners.get(type)!(e);
		return e;
	};
	const markers = { registerClickCallback: vi.fn(), registerGlobalDragCallback: vi.fn() };
	return { map, markers, send };
}

afterEach(() => {
	vi.useRealTimers();
});

describe('a click on the map with a tool on', () => {
	it.each([
		['draw', (s: ReturnType<typeof setUp>) => expect(s.sketch.addPoint).toHaveBeenCalledWith([3, 1])],
		['trim', (s: ReturnType<typeof setUp>) => expect(s.sketch.freehandStart).toHaveBeenCalledWith([2.6, 0.6])],
		['expand', (s: ReturnType<typeof setUp>) => expect(s.sketch.freehandStart).toHaveBeenCalledWith([2.6, 0.6])],
		['edit', (s: ReturnType<typeof setUp>) => expect(s.vertices.editClick).toHaveBeenCalledWith([2.6, 0.6])],
		['editHole', (s: ReturnType<typeof setUp>) => expect(s.vertices.editHoleClick).toHaveBeenCalledWith([2.6, 0.6])],
		['correct', (s: ReturnType<typeof setUp>) => expect(s.vertices.correctClick).toHaveBeenCalledWith([2.6, 0.6])]
	] as const)('%s: goes to that tool', (tool, check) => {
		const s = setUp({ tool });
		s.dispatch.click([2.6, 0.6]);
		check(s);
	});

	it('does nothing while geometry work is under way, nor for the click a long press sent', () => {
		const locked = setUp({ locked: true });
		locked.dispatch.click([2.6, 0.6]);
		expect(locked.sketch.addPoint).not.toHaveBeenCalled();

		vi.useFakeTimers();
		const s = setUp({ tool: 'draw' });
		const { map, markers, send } = fakeMap();
		s.dispatch.attach(map, markers);
		send('touchstart', [2.6, 0.6]);
		vi.advanceTimersByTime(LONG_PRESS_MS);
		send('touchend');
		expect(s.pipeline.drawFinish).toHaveBeenCalledWith([2.6, 0.6]);
		s.dispatch.click([2.6, 0.6]);
		expect(s.sketch.addPoint).not.toHaveBeenCalled();
		s.dispatch.click([2.6, 0.6]);
		expect(s.sketch.addPoint).toHaveBeenCalledTimes(1);
	});

	it('draw: places no vertex twice, nor any while an outline is current', () => {
		const s = setUp();
		s.dispatch.click([1, 1]);
		s.dispatch.click([1, 1]);
		expect(s.sketch.addPoint).toHaveBeenCalledTimes(1);
		s.state.currentEditPolygon = s.p1;
		s.dispatch.click([3, 3]);
		expect(s.sketch.addPoint).toHaveBeenCalledTimes(1);
	});

	it('hole: the first click inside the selected parcel chooses it, later ones add vertices only inside it', () => {
		const s = setUp({ tool: 'hole' });
		s.dispatch.click([5, 1]);
		expect(s.state.holeTarget).toBeNull();
		s.dispatch.click([3.5, 0.5]);
		expect(s.state.holeTarget).toBe(s.p1);
		s.dispatch.click([5, 1]);
		s.dispatch.click([3.5, 3.5]);
		expect(s.sketch.addPoint.mock.calls).toEqual([[[3.5, 0.5]], [[3.5, 3.5]]]);
	});

	it('delete: a click in the selected parcel takes it off the map, ends the tool and tells the page', () => {
		const s = setUp({ tool: 'delete' });
		s.dispatch.click([1.5, 1.5]);
		expect(s.state.polygons).toHaveLength(2);
		s.dispatch.click([3.5, 0.5]);
		expect(s.state.polygons).toEqual([s.p2]);
		expect(s.host.removeName).toHaveBeenCalledWith('p1');
		expect(s.host.clearTool).toHaveBeenCalled();
		expect(s.host.setCurrent).toHaveBeenCalledWith(null);
		expect(s.host.report).toHaveBeenCalledWith(null);
		expect(s.host.record).toHaveBeenCalled();
	});

	it('fill: a click in a hole of the selected parcel closes it', () => {
		const s = setUp({ tool: 'fill' });
		s.dispatch.click([3.5, 0.5]);
		expect(ringsOf(s.p1)).toHaveLength(2);
		s.dispatch.click([1.5, 1.5]);
		expect(ringsOf(s.p1)).toHaveLength(1);
		expect(s.host.report).toHaveBeenCalledWith(s.p1);
		expect(s.host.record).toHaveBeenCalledTimes(1);
	});
});

describe('finishing and moving', () => {
	it.each([
		['draw', 'drawFinish', [[2, 2]]],
		['hole', 'holeFinish', [[2, 2]]],
		['trim', 'freehandFinish', ['trim']],
		['expand', 'freehandFinish', ['expand']]
	] as const)('a right click with %s calls %s', (tool, step, args) => {
		const s = setUp({ tool });
		const { map, markers, send } = fakeMap();
		s.dispatch.attach(map, markers);
		const e = send('contextmenu', [2, 2]);
		expect(e.preventDefault).toHaveBeenCalled();
		expect(s.pipeline[step]).toHaveBeenCalledWith(...args);
	});

	it('a right click finishes nothing while the map takes no tool input, or while work is under way', () => {
		for (const options of [{ takesInput: false }, { locked: true }]) {
			const s = setUp(options);
			const { map, markers, send } = fakeMap();
			s.dispatch.attach(map, markers);
			send('contextmenu', [2, 2]);
			expect(s.pipeline.drawFinish).not.toHaveBeenCalled();
		}
	});

	it.each([
		['draw without a current outline', 'draw', null, [2, 2], 'showRubberBand'],
		['draw with a current outline', 'draw', 'current', [2, 2], null],
		['hole inside its target', 'hole', 'target', [3.5, 3.5], 'showRubberBand'],
		['hole outside its target', 'hole', 'target', [5, 1], null],
		['hole before a target is chosen', 'hole', null, [3.5, 3.5], null],
		['trim', 'trim', null, [2, 2], 'freehandSample'],
		['edit', 'edit', null, [2, 2], null]
	] as const)('a move with %s', (_, tool, given, at, step) => {
		const s = setUp({ tool });
		if (given === 'current') s.state.currentEditPolygon = s.p1;
		if (given === 'target') s.state.holeTarget = s.p1;
		const { map, markers, send } = fakeMap();
		s.dispatch.attach(map, markers);
		send('mousemove', [...at]);
		for (const name of ['showRubberBand', 'freehandSample'] as const) {
			expect(s.sketch[name]).toHaveBeenCalledTimes(name === step ? 1 : 0);
		}
	});
});

describe('touch', () => {
	it('a freehand tool draws with the finger and finishes when it lifts', () => {
		const s = setUp({ tool: 'trim' });
		const { map, markers, send } = fakeMap();
		s.dispatch.attach(map, markers);
		expect(send('touchstart', [1, 1]).preventDefault).toHaveBeenCalled();
		expect(send('touchmove', [2, 2]).preventDefault).toHaveBeenCalled();
		send('touchend');
		expect(s.sketch.freehandStart).toHaveBeenCalledWith([1, 1]);
		expect(s.sketch.freehandSample).toHaveBeenCalledWith([2, 2]);
		expect(s.pipeline.freehandFinish).toHaveBeenCalledWith('trim');
	});

	it('a finger that wanders is dragging the map: no long press', () => {
		vi.useFakeTimers();
		const s = setUp({ tool: 'hole' });
		const { map, markers, send } = fakeMap();
		s.dispatch.attach(map, markers);
		send('touchstart', [1, 1], { x: 10, y: 10 });
		send('touchmove', [1, 1], { x: 40, y: 10 });
		vi.advanceTimersByTime(LONG_PRESS_MS);
		expect(s.pipeline.holeFinish).not.toHaveBeenCalled();
	});

	it('the markers report their clicks and drags to the vertex editor', () => {
		const s = setUp({ tool: 'edit' });
		const { map, markers } = fakeMap();
		s.dispatch.attach(map, markers);
		markers.registerClickCallback.mock.calls[0][0]('m');
		markers.registerGlobalDragCallback.mock.calls[0][0]('drag', 'm');
		expect(s.vertices.onMarkerClick).toHaveBeenCalledWith('m');
		expect(s.vertices.onMarkerDrag).toHaveBeenCalledWith('drag', 'm');
	});
});

describe('Backspace', () => {
	const press = () => ({ key: 'Backspace', defaultPrevented: false, ctrlKey: false, altKey: false, metaKey: false, target: null, preventDefault: vi.fn() });

	it('takes the last vertex back; a hole without vertices has no target any more', () => {
		const s = setUp({ tool: 'hole' });
		s.state.holeTarget = s.p1;
		s.state.auxPoints = [[3.5, 0.5]];
		const e = press();
		expect(s.dispatch.key(e, false)).toBe(true);
		expect(e.preventDefault).toHaveBeenCalled();
		expect(s.sketch.removeLastPoint).toHaveBeenCalled();
		expect(s.state.holeTarget).toBeNull();
	});

	it.each([
		['a dialog is open', true, {}, false, false],
		['the map takes no tool input', false, { takesInput: false }, false, false],
		['work is under way: taken, but nothing removed', false, { locked: true }, true, false]
	])('when %s', (_, modalOpen, options, taken, removed) => {
		const s = setUp(options);
		s.state.auxPoints = [[1, 1]];
		expect(s.dispatch.key(press(), modalOpen)).toBe(taken);
		expect(s.sketch.removeLastPoint).toHaveBeenCalledTimes(removed ? 1 : 0);
	});
});

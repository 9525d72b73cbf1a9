// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { Position } from 'geojson';
import { EditState } from './editState';
import { GeometryPipeline, NO_EDITED_OUTLINE_TEXT, NO_INTERSECTION_TEXT, READING_SHP_TEXT } from './geometryPipeline';
import { Sketch } from './sketch';
import type { GeometryCommand } from './tools/hostCalls';
import { FAR_IMPORT_TEXT, INVALID_SHAPE_TEXT, SWALLOWED_OUTLINE_TEXT, type Reply } from './tools/results';
import type { OutlineFeature } from './undoHistory';

const square = (x: number, size = 1): Position[] => [[x, 0], [x + size, 0], [x + size, size], [x, size], [x, 0]];
const outline = (x: number, properties: Record<string, unknown> = {}, size = 1): OutlineFeature => ({
	type: 'Feature',
	properties,
	geometry: { type: 'Polygon', coordinates: [square(x, size)] }
});
const answer = (...features: OutlineFeature[]): Reply => ({ status: 'answered', value: JSON.stringify({ type: 'FeatureCollection', features }) });
const yes: Reply = { status: 'answered', value: true };

/** A host call answered when the test says so, so a test can act while it is pending. */
function deferredCalls() {
	const pending: { name: GeometryCommand; args: Record<string, unknown>; resolve: (r: Reply) => void }[] = [];
	const call = (name: GeometryCommand, args: Record<string, unknown>) =>
		new Promise<Reply>((resolve) => pending.push({ name, args, resolve }));
	/** Answers the oldest call, which must be `name`, and lets the pipeline go on. */
	const answerNext = async (name: GeometryCommand, reply: Reply) => {
		const next = pending.shift();
		expect(next?.name).toBe(name);
		next!.resolve(reply);
		await new Promise((r) => setTimeout(r, 0));
		return next!.args;
	};
	return { call, answerNext, pending };
}

function setUp() {
	const state = new EditState();
	const neighbour = outline(5, { id: 'p2', jUid: 'u1' });
	state.polygons = [neighbour];
	const calls = deferredCalls();
	const toasts: string[] = [];
	const reports: (OutlineFeature | null)[] = [];
	const record = vi.fn();
	const clearTool = vi.fn();
	const loading = { show: vi.fn(), hide: vi.fn() };
	const fitBounds = vi.fn();
	const pick = vi.fn<() => Promise<string | null>>(async () => '/data/a.shp');
	const notices: string[] = [];
	const confirm = vi.fn<(message: string) => Promise<boolean>>(async () => true);
	// The test outlines lie a few degrees east of the equator's zero meridian.
	let projectLngLat: [number, number] | null = [0.5, 0.5];
	const sketch = new Sketch({ state, markers: () => null, write: () => {}, record: () => {} });
	const pipeline = new GeometryPipeline({
		state,
		sketch,
		call: calls.call,
		pickShapefile: pick,
		snapshot: () => structuredClone(state.snapshot('draw')),
		applyState: (saved) => {
			state.polygons = saved.polygons;
			state.auxPolygons = saved.auxPolygons;
			state.auxPoints = saved.auxPoints;
			state.currentEditPolygon = saved.currentEditPolygon;
		},
		clearTool,
		snap: (p) => p,
		write: () => {},
		writeParcels: () => {},
		setCurrent: (o) => (state.currentEditPolygon = o),
		report: (o) => reports.push(o),
		record,
		toastError: (m) => toasts.push(m),
		notify: (m) => notices.push(m),
		confirm,
		projectLngLat: () => projectLngLat,
		loading,
		fitBounds
	});
	const placeProject = (at: [number, number] | null) => (projectLngLat = at);
	return { state, neighbour, pipeline, calls, toasts, notices, confirm, placeProject, reports, record, clearTool, loading, fitBounds, pick };
}

const drawTriangle = (state: EditState) => (state.auxPoints = [[0, 0], [1, 0]]);

describe('geometry pipeline', () => {
	it('adds a valid drawn shape, repairs overlaps with it first, and reports the repaired outline', async () => {
		const { state, neighbour, pipeline, calls, reports, record, clearTool, fitBounds } = setUp();
		drawTriangle(state);
		const finished = pipeline.drawFinish([1, 1]);
		expect(pipeline.locked()).toBe(true);
		await calls.answerNext('is_valid', yes);
		await finished;
		expect(clearTool).toHaveBeenCalled();
		expect(state.auxPoints).toEqual([]);
		const args = await calls.answerNext('check_and_fix_overlapped', answer(outline(0, { fixed: 1 }), neighbour));
		expect(JSON.parse(args.szGeometries as string).features[0].geometry.coordinates).toEqual([[[0, 0], [1, 0], [1, 1], [0, 0]]]);
		expect(state.currentEditPolygon?.properties).toEqual({ fixed: 1 });
		expect(state.polygons).toHaveLength(2);
		expect(reports).toEqual([state.currentEditPolygon]);
		expect(record).toHaveBeenCalledTimes(1);
		// The new outline is shown, not every parcel the repair answered with.
		expect(fitBounds).toHaveBeenCalledWith([0, 0, 1, 1]);
		expect(pipeline.locked()).toBe(false);
	});

	it.each([
		['an invalid shape', { status: 'answered', value: false } as Reply, INVALID_SHAPE_TEXT, []],
		['a failed call', { status: 'failed', error: new Error('down') } as Reply, '几何计算失败：down', [[0, 0], [1, 0]]]
	])('refuses %s from the validity check', async (_what, reply, message, pointsLeft) => {
		const { state, pipeline, calls, toasts, reports } = setUp();
		drawTriangle(state);
		const finished = pipeline.drawFinish([1, 1]);
		await calls.answerNext('is_valid', reply);
		await finished;
		expect(toasts).toEqual([message]);
		expect(state.polygons).toHaveLength(1);
		expect(state.auxPoints).toEqual(pointsLeft);
		expect(reports).toEqual([]);
		expect(calls.pending).toEqual([]);
		expect(pipeline.locked()).toBe(false);
	});

	it('puts the parcel set back when the repair leaves nothing of the new shape', async () => {
		const { state, neighbour, pipeline, calls, toasts, reports } = setUp();
		drawTriangle(state);
		const finished = pipeline.drawFinish([1, 1]);
		await calls.answerNext('is_valid', yes);
		await finished;
		await calls.answerNext('check_and_fix_overlapped', { status: 'answered', value: JSON.stringify({ type: 'FeatureCollection', features: [null, neighbour] }) });
		expect(toasts).toEqual([SWALLOWED_OUTLINE_TEXT]);
		expect(state.polygons).toEqual([neighbour]);
		expect(state.auxPoints).toEqual([[0, 0], [1, 0]]);
		expect(reports).toEqual([]);
		expect(pipeline.locked()).toBe(false);
	});

	it('drops an answer that arrives after the user moved on, having put the state back', async () => {
		const { state, neighbour, pipeline, calls, loading, reports } = setUp();
		const current = outline(0, { id: 'p1' }, 2);
		state.polygons = [neighbour, current];
		state.currentEditPolygon = current;
		state.auxPoints = [[1, -1], [1.5, 3], [0.5, 3]];
		const finished = pipeline.freehandFinish('trim');
		expect(state.polygons).toEqual([neighbour]);
		pipeline.abandonPending();
		expect(loading.hide).toHaveBeenCalled();
		expect(state.polygons).toEqual([neighbour, current]);
		await calls.answerNext('difference', answer(outline(0, {}, 1)));
		await finished;
		expect(state.polygons).toEqual([neighbour, current]);
		expect(reports).toEqual([]);
		expect(pipeline.locked()).toBe(false);
	});

	it('a reload while the repair is pending: the drawn outline joins the loaded set and is reported', async () => {
		const { state, neighbour, pipeline, calls, reports } = setUp();
		drawTriangle(state);
		const finished = pipeline.drawFinish([1, 1]);
		await calls.answerNext('is_valid', yes);
		await finished;
		// The fresh load: the neighbour as stored now, and a parcel a colleague added.
		const reloaded = [outline(5, { id: 'p2', jUid: 'u1' }), outline(9, { id: 'p3' })];
		pipeline.parcelsReplaced();
		state.polygons = [...reloaded];
		await calls.answerNext('check_and_fix_overlapped', answer(outline(0), neighbour));
		expect(state.polygons).toEqual([...reloaded, outline(0)]);
		expect(state.polygons[0]).toBe(reloaded[0]);
		expect(reports).toEqual([outline(0)]);
		expect(pipeline.locked()).toBe(false);
	});

	it.each([
		['a trimmed outline replaces the loaded one of its parcel', answer(outline(0)), true],
		['a failed trim keeps the loaded set', { status: 'failed', error: new Error('down') } as Reply, false]
	])('a reload while a trim is pending: %s', async (_what, reply, applied) => {
		const { state, neighbour, pipeline, calls, reports, toasts } = setUp();
		const current = outline(0, { id: 'p1', jUid: 'u1' }, 2);
		state.polygons = [neighbour, current];
		state.currentEditPolygon = current;
		state.auxPoints = [[1, -1], [3, -1], [3, 3], [1, 3]];
		const finished = pipeline.freehandFinish('trim');
		const loaded = [outline(5, { id: 'p2' }), outline(0, { id: 'p1', jUid: 'u1' }, 2)];
		pipeline.parcelsReplaced();
		state.polygons = [...loaded];
		await calls.answerNext('difference', reply);
		await finished;
		const trimmed = { ...outline(0), properties: { id: 'p1', jUid: 'u1' } };
		expect(state.polygons).toEqual(applied ? [loaded[0], trimmed] : loaded);
		expect(state.polygons[0]).toBe(loaded[0]);
		expect(reports).toEqual(applied ? [trimmed] : []);
		expect(toasts).toEqual(applied ? [] : ['几何计算失败：down']);
		// The outline worked on is the loaded one of its parcel, not the one from before the load.
		if (!applied) expect(state.currentEditPolygon).toBe(state.polygons[1]);
	});

	it('names the tool whose work a selection dropped', async () => {
		const { state, pipeline, calls } = setUp();
		expect(pipeline.abandonPending()).toBeNull();
		drawTriangle(state);
		void pipeline.drawFinish([1, 1]);
		expect(pipeline.abandonPending()).toBe('draw');
		expect(state.auxPoints).toEqual([[0, 0], [1, 0]]);
		await calls.answerNext('is_valid', yes);
		expect(pipeline.locked()).toBe(false);
	});

	it('trims the current outline, keeping its properties', async () => {
		const { state, neighbour, pipeline, calls, reports, clearTool } = setUp();
		const current = outline(0, { id: 'p1', jUid: 'u1' }, 2);
		state.polygons = [neighbour, current];
		state.currentEditPolygon = current;
		state.auxPoints = [[1, -1], [3, -1], [3, 3], [1, 3]];
		const finished = pipeline.freehandFinish('trim');
		expect(clearTool).toHaveBeenCalled();
		expect(state.auxPolygons).toHaveLength(2);
		const args = await calls.answerNext('difference', answer(outline(0)));
		await finished;
		expect(JSON.parse(args.szGeometry1 as string)).toEqual(current.geometry);
		expect(state.auxPolygons).toEqual([]);
		expect(reports).toEqual([{ ...outline(0), properties: { id: 'p1', jUid: 'u1' } }]);
		expect(state.polygons).toEqual([neighbour, reports[0]]);
	});

	it.each([
		['no outline is being edited', null, [[0, 0], [1, 0], [1, 1]], NO_EDITED_OUTLINE_TEXT],
		['the line has too few points', outline(0, {}, 2), [[0, 0], [1, 0]], INVALID_SHAPE_TEXT],
		['the line misses the outline', outline(0, {}, 2), [[10, 10], [11, 10], [11, 11]], NO_INTERSECTION_TEXT]
	])('refuses a trim when %s, without calling the host', async (_when, current, points, message) => {
		const { state, pipeline, calls, toasts } = setUp();
		state.currentEditPolygon = current;
		state.auxPoints = points;
		await pipeline.freehandFinish('trim');
		expect(toasts).toEqual([message]);
		expect(calls.pending).toEqual([]);
		expect(pipeline.locked()).toBe(false);
	});

	it('expands through the validity check, the union and the overlap repair', async () => {
		const { state, neighbour, pipeline, calls, reports } = setUp();
		const current = outline(0, { id: 'p1' }, 2);
		state.polygons = [neighbour, current];
		state.currentEditPolygon = current;
		state.auxPoints = [[1, 1], [4, 1], [4, 1.5]];
		const finished = pipeline.freehandFinish('expand');
		await calls.answerNext('is_valid', yes);
		await calls.answerNext('merge_multi_polygon', answer(outline(0, {}, 3)));
		await finished;
		expect(reports).toEqual([]);
		await calls.answerNext('check_and_fix_overlapped', answer(outline(0, { id: 'p1' }, 3), neighbour));
		expect(reports).toEqual([outline(0, { id: 'p1' }, 3)]);
	});

	it('cuts a hole into its target, which keeps its place in the set', async () => {
		const { state, neighbour, pipeline, calls, reports } = setUp();
		const target = outline(0, { id: 'p1' }, 4);
		state.polygons = [target, neighbour];
		state.holeTarget = target;
		state.auxPoints = [[1, 1], [2, 1]];
		const finished = pipeline.holeFinish([2, 2]);
		const holed: OutlineFeature = { ...target, geometry: { type: 'Polygon', coordinates: [square(0, 4), [[1, 1], [2, 1], [2, 2], [1, 1]]] } };
		await calls.answerNext('polygon_hole', answer({ ...holed, properties: {} }));
		await finished;
		expect(state.polygons).toEqual([holed, neighbour]);
		expect(state.holeTarget).toBeNull();
		expect(state.auxPolygons).toEqual([]);
		expect(reports).toEqual([holed]);
	});

	it('reads a chosen shapefile behind the loading notice', async () => {
		const { state, pipeline, calls, loading, reports, pick } = setUp();
		const imported = pipeline.importShapefile();
		await new Promise((r) => setTimeout(r, 0));
		expect(loading.show).toHaveBeenCalledWith(READING_SHP_TEXT);
		expect(pipeline.locked()).toBe(true);
		// A second import while one is pending is refused.
		await pipeline.importShapefile();
		expect(pick).toHaveBeenCalledTimes(1);
		const args = await calls.answerNext('read_shp', answer(outline(20)));
		await imported;
		expect(args).toEqual({ szFilePath: '/data/a.shp' });
		expect(loading.hide).toHaveBeenCalled();
		expect(state.currentEditPolygon).toEqual(outline(20));
		expect(reports).toEqual([outline(20)]);
	});

	it('says how many outlines a file had and which one it took', async () => {
		const { pipeline, calls, notices, toasts, confirm } = setUp();
		const imported = pipeline.importShapefile();
		await new Promise((r) => setTimeout(r, 0));
		await calls.answerNext('read_shp', answer(outline(0, { 小地名: '杉木湾' }), outline(2, { 小地名: '松树岭' })));
		await imported;
		expect(notices).toEqual(['文件中有2个图形，已导入第1个（小地名：杉木湾），其余1个未导入']);
		expect(toasts).toEqual([]);
		expect(confirm).not.toHaveBeenCalled();
	});

	it('imports an outline far from the project only when the user confirms it', async () => {
		const { state, neighbour, pipeline, calls, confirm, reports, record } = setUp();
		// About 111 km of longitude from the outline at the equator.
		const far = outline(1.5);
		for (const accepted of [false, true]) {
			confirm.mockResolvedValueOnce(accepted);
			const imported = pipeline.importShapefile();
			await new Promise((r) => setTimeout(r, 0));
			await calls.answerNext('read_shp', answer(far));
			await imported;
			expect(confirm).toHaveBeenLastCalledWith(FAR_IMPORT_TEXT(111));
			expect(pipeline.locked()).toBe(false);
			expect(state.polygons).toEqual(accepted ? [neighbour, far] : [neighbour]);
			expect(state.currentEditPolygon).toEqual(accepted ? far : null);
			expect(reports).toEqual(accepted ? [far] : []);
			expect(record).toHaveBeenCalledTimes(accepted ? 1 : 0);
		}
	});

	it.each([
		['near the project', [1.6, 0.4] as [number, number]],
		['when the project has no place', null]
	])('asks nothing for an outline %s', async (_when, place) => {
		const { pipeline, calls, confirm, placeProject, reports } = setUp();
		placeProject(place);
		const imported = pipeline.importShapefile();
		await new Promise((r) => setTimeout(r, 0));
		await calls.answerNext('read_shp', answer(outline(1.5)));
		await imported;
		expect(confirm).not.toHaveBeenCalled();
		expect(reports).toEqual([outline(1.5)]);
	});

	it('drops an import the user was asked about when a parcel was chosen meanwhile', async () => {
		const { state, neighbour, pipeline, calls, confirm, reports } = setUp();
		let answerUser: (yes: boolean) => void = () => {};
		confirm.mockImplementationOnce(() => new Promise((resolve) => (answerUser = resolve)));
		const imported = pipeline.importShapefile();
		await new Promise((r) => setTimeout(r, 0));
		await calls.answerNext('read_shp', answer(outline(3)));
		expect(pipeline.abandonPending()).toBe('import');
		answerUser(true);
		await imported;
		expect(state.polygons).toEqual([neighbour]);
		expect(reports).toEqual([]);
	});

	it.each([
		['the dialog is cancelled', async () => null, []],
		['the dialog fails', async () => Promise.reject(new Error('no shell')), ['几何计算失败：no shell']]
	])('imports nothing when %s', async (_when, dialog, toasts) => {
		const s = setUp();
		s.pick.mockImplementation(dialog as () => Promise<string | null>);
		await s.pipeline.importShapefile();
		expect(s.toasts).toEqual(toasts);
		expect(s.calls.pending).toEqual([]);
		expect(s.loading.show).not.toHaveBeenCalled();
	});
});

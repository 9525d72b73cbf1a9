// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { Position } from 'geojson';
import { EditState } from './editState';
import { MapParcels } from './mapParcels';
import { DRAWING_KEPT_TEXT, WORK_CANCELLED_TEXT } from './geometryPipeline';
import type { ParcelName } from './parcelLayers';
import type { GisTool } from './tools';
import type { OutlineFeature } from './undoHistory';
import { WEBGL2_MISSING_TEXT } from './webgl';

const square = (x: number, size = 2): Position[] => [[x, 0], [x + size, 0], [x + size, size], [x, size], [x, 0]];
const outline = (id: string, x = 0): OutlineFeature => ({
	type: 'Feature',
	properties: { id },
	geometry: { type: 'Polygon', coordinates: [square(x)] }
});
const idsOf = (outlines: OutlineFeature[]) => outlines.map((o) => o.properties?.id);

/** Stored parcels and their holders; `null` stands for a parcel without a geometry. */
type Stored = { _id: string; polygon?: OutlineFeature };

function setUp({
	stored = [] as Stored[],
	projectId = 'proj' as string | undefined,
	map = true,
	pinShown = true,
	tool = null as GisTool | null,
	pending = null as string | null,
	zoom = 10
} = {}) {
	const state = new EditState();
	let names = new Map<string, ParcelName>();
	let pin = pinShown;
	let webglMissing = false;
	let load = Promise.resolve();
	const order: string[] = [];
	const neighbours: string[] = [];
	const host = {
		state,
		names: {
			setAll: vi.fn((all: ParcelName[]) => (names = new Map(all.map((n) => [n.id, n])))),
			put: vi.fn((name: ParcelName) => names.set(name.id, name)),
			remove: vi.fn((id: string) => names.delete(id))
		},
		history: { clear: vi.fn(() => order.push('clear')), changeParcels: vi.fn() },
		pipeline: { parcelsReplaced: vi.fn(), abandonPending: vi.fn(() => pending) },
		readers: {
			findParcels: vi.fn(async () => stored as never),
			findProjectRighters: async () => [{ _id: 'r1', parcelId: 'p1', name: '张三' }]
		},
		projectId: () => projectId,
		webglMissing: () => webglMissing,
		loaded: () => load,
		hasMap: () => map,
		currentReplaced: vi.fn(),
		writeParcels: vi.fn(),
		pin: { shown: () => pin, show: vi.fn(() => (pin = true)), remove: vi.fn(() => (pin = false)) },
		record: vi.fn(() => order.push('record')),
		tool: () => tool,
		setTool: vi.fn((t: null) => (tool = t)),
		session: { choose: vi.fn(), reset: vi.fn() },
		sketch: { clear: vi.fn() },
		select: vi.fn(),
		setCurrent: vi.fn((o: OutlineFeature | null) => (state.currentEditPolygon = o)),
		showSelected: vi.fn(),
		selected: vi.fn(),
		neighbourIds: () => neighbours,
		view: () => (map ? { getZoom: () => zoom, zoomTo: vi.fn((z: number) => (zoom = z)) } : null),
		toastError: vi.fn()
	};
	const parcels = new MapParcels(host);
	return {
		state,
		host,
		parcels,
		order,
		names: () => names,
		pin: () => pin,
		tool: () => tool,
		zoom: () => zoom,
		neighbours,
		setStored: (s: Stored[]) => (stored = s),
		setLoad: (p: Promise<void>) => (load = p),
		loseWebgl: () => (webglMissing = true)
	};
}

describe('loading the parcels', () => {
	it('shows the stored outlines with their holders as names, hides the pin and starts the history afresh', async () => {
		const s = setUp({ stored: [{ _id: 'p1', polygon: outline('p1') }, { _id: 'p2' }, { _id: 'p3', polygon: outline('p3', 4) }] });
		await s.parcels.load();
		expect(idsOf(s.state.polygons)).toEqual(['p1', 'p3']);
		expect([...s.names().values()]).toEqual([
			{ id: 'p1', lng: 1, lat: 1, index: 1, label: '张三' },
			{ id: 'p3', lng: 5, lat: 1, index: 3, label: '' }
		]);
		expect(s.host.pipeline.parcelsReplaced).toHaveBeenCalled();
		expect(s.host.writeParcels).toHaveBeenCalled();
		expect(s.pin()).toBe(false);
		expect(s.order).toEqual(['clear', 'record']);
	});

	it('keeps the pin when the project has no outlines, and records nothing when asked not to', async () => {
		const s = setUp({ stored: [{ _id: 'p1' }] });
		await s.parcels.load(false);
		expect(s.state.polygons).toEqual([]);
		expect(s.pin()).toBe(true);
		expect(s.order).toEqual(['clear']);
	});

	it('reads documents the page has already read instead of the stores, as copies', async () => {
		const s = setUp();
		const stored = outline('p1');
		await s.parcels.load(true, { parcels: [{ _id: 'p1', polygon: stored }], righters: [] });
		expect(s.host.readers.findParcels).not.toHaveBeenCalled();
		expect(idsOf(s.state.polygons)).toEqual(['p1']);
		expect(s.state.polygons[0]).not.toBe(stored);
	});

	it('leaves an outline under edit in the edit set, and makes the reloaded outline of the current parcel current', async () => {
		const s = setUp({ stored: [{ _id: 'p1', polygon: outline('p1') }, { _id: 'p2', polygon: outline('p2', 4) }] });
		s.state.auxPolygons = [outline('p2', 4)];
		const before = outline('p1');
		s.state.currentEditPolygon = before;
		await s.parcels.load();
		expect(idsOf(s.state.polygons)).toEqual(['p1']);
		expect(s.state.currentEditPolygon).toBe(s.state.polygons[0]);
		expect(s.state.currentEditPolygon).not.toBe(before);
		expect(s.host.currentReplaced).toHaveBeenCalled();
	});

	it('drops the current outline when its parcel is gone from the stores', async () => {
		const s = setUp({ stored: [{ _id: 'p2', polygon: outline('p2') }] });
		s.state.currentEditPolygon = outline('p1');
		await s.parcels.load();
		expect(s.state.currentEditPolygon).toBeNull();
		expect(s.host.currentReplaced).toHaveBeenCalled();
	});

	it('shows only the newest of overlapping loads', async () => {
		const s = setUp({ stored: [{ _id: 'old', polygon: outline('old') }] });
		let mapLoaded!: () => void;
		s.setLoad(new Promise<void>((resolve) => (mapLoaded = resolve)));
		const first = s.parcels.load();
		// The second read starts once the first has read the stores.
		await vi.waitFor(() => expect(s.host.readers.findParcels).toHaveBeenCalledTimes(1));
		s.setStored([{ _id: 'new', polygon: outline('new') }]);
		const second = s.parcels.load();
		mapLoaded();
		await Promise.all([first, second]);
		expect(idsOf(s.state.polygons)).toEqual(['new']);
		expect(s.host.writeParcels).toHaveBeenCalledTimes(1);
	});

	it.each([
		['no project', { projectId: '' }, '没有项目信息，无法加载地块'],
		['a renderer that could not be made', {}, WEBGL2_MISSING_TEXT]
	])('fails with %s', async (_, options, message) => {
		const s = setUp(options);
		if (message === WEBGL2_MISSING_TEXT) s.loseWebgl();
		await expect(s.parcels.load()).rejects.toThrow(message);
		expect(s.host.readers.findParcels).not.toHaveBeenCalled();
	});

	it('fails when the renderer turns out missing while the stores were read', async () => {
		const s = setUp({ stored: [{ _id: 'p1', polygon: outline('p1') }] });
		let mapLoaded!: () => void;
		s.setLoad(new Promise<void>((resolve) => (mapLoaded = resolve)));
		const loading = s.parcels.load();
		s.loseWebgl();
		mapLoaded();
		await expect(loading).rejects.toThrow(WEBGL2_MISSING_TEXT);
		expect(s.state.polygons).toEqual([]);
	});

	it('changes nothing when the map is gone', async () => {
		const s = setUp({ stored: [{ _id: 'p1', polygon: outline('p1') }], map: false });
		await s.parcels.load();
		expect(s.state.polygons).toEqual([]);
		expect(s.host.writeParcels).not.toHaveBeenCalled();
		expect(s.order).toEqual([]);
	});
});

describe('parcels changed in the stores', () => {
	function loaded() {
		const s = setUp({ pinShown: false });
		s.state.polygons = [outline('p1'), outline('p2', 4)];
		return s;
	}

	it('replaces the changed outlines and names in place, keeps the history with them, and the current outline follows', () => {
		const s = loaded();
		s.state.currentEditPolygon = s.state.polygons[1];
		const moved = outline('p2', 10);
		s.parcels.update([{ id: 'p2', outline: moved, label: '李四', index: 2 }]);
		expect(s.state.polygons[1]).toBe(moved);
		expect(s.state.currentEditPolygon).toBe(moved);
		expect(s.host.currentReplaced).toHaveBeenCalled();
		expect(s.names().get('p2')).toEqual({ id: 'p2', lng: 11, lat: 1, index: 2, label: '李四' });
		expect(s.host.history.changeParcels).toHaveBeenCalledWith(new Map([['p2', moved]]));
		expect(s.host.history.clear).not.toHaveBeenCalled();
		expect(s.host.writeParcels).toHaveBeenCalled();
	});

	it('takes out a parcel that lost its geometry, with its name, and shows the pin when none is left', () => {
		const s = loaded();
		s.names().set('p1', { id: 'p1', lng: 1, lat: 1, index: 1, label: '' });
		s.parcels.update([
			{ id: 'p1', outline: null, label: '', index: 1 },
			{ id: 'p2', outline: null, label: '', index: 2 }
		]);
		expect(s.state.polygons).toEqual([]);
		expect(s.names().has('p1')).toBe(false);
		expect(s.pin()).toBe(true);
	});

	it('leaves a parcel under edit alone, and does nothing when it is the only change', () => {
		const s = loaded();
		s.state.auxPolygons = [outline('p1')];
		const before = s.state.polygons;
		s.parcels.update([{ id: 'p1', outline: outline('p1', 20), label: '', index: 1 }]);
		expect(s.state.polygons).toBe(before);
		expect(s.host.writeParcels).not.toHaveBeenCalled();
		expect(s.host.history.changeParcels).not.toHaveBeenCalled();
	});
});

describe('deleting a parcel', () => {
	it('removes its outline and name, shows the pin once none is left, and starts the history afresh', () => {
		const s = setUp({ pinShown: false });
		s.state.polygons = [outline('p1'), outline('p2', 4)];
		s.parcels.delete('p1');
		expect(idsOf(s.state.polygons)).toEqual(['p2']);
		expect(s.host.names.remove).toHaveBeenCalledWith('p1');
		expect(s.pin()).toBe(false);
		expect(s.order).toEqual(['clear', 'record']);
		s.parcels.delete('p2');
		expect(s.state.polygons).toEqual([]);
		expect(s.pin()).toBe(true);
	});
});

describe('selecting a parcel', () => {
	function loaded(options: Parameters<typeof setUp>[0] = {}) {
		const s = setUp(options);
		s.state.polygons = [outline('p1'), outline('p2', 4)];
		return s;
	}

	it('makes its outline current and brings it into view, ending the tool and its sketch', () => {
		const s = loaded({ tool: 'trim' });
		s.parcels.select('p2');
		expect(s.host.select).toHaveBeenCalledWith('p2');
		expect(s.state.currentEditPolygon).toBe(s.state.polygons[1]);
		expect(s.host.showSelected).toHaveBeenCalledWith(s.state.polygons[1]);
		expect(s.tool()).toBeNull();
		expect(s.host.sketch.clear).toHaveBeenCalled();
		expect(s.host.session.reset).toHaveBeenCalled();
		expect(s.order).toEqual(['clear', 'record']);
		expect(s.host.selected).not.toHaveBeenCalled();
		expect(s.host.toastError).not.toHaveBeenCalled();
	});

	it('tells the page of a parcel clicked on the map, and leaves the view as it is', () => {
		const s = loaded();
		s.parcels.select('p1', { inMap: true });
		expect(s.host.showSelected).not.toHaveBeenCalled();
		expect(s.host.selected).toHaveBeenCalledWith('p1');
	});

	it('selects none with -1, turning the tool off as its button would', () => {
		const s = loaded({ tool: 'draw' });
		s.parcels.select(-1, { inMap: true });
		expect(s.host.select).toHaveBeenCalledWith(null);
		expect(s.host.session.choose).toHaveBeenCalledWith('draw');
		expect(s.host.writeParcels).toHaveBeenCalled();
		expect(s.host.setCurrent).not.toHaveBeenCalled();
		expect(s.host.selected).not.toHaveBeenCalled();
	});

	it('of a parcel without an outline, leaves no outline current', () => {
		const s = loaded();
		s.state.currentEditPolygon = s.state.polygons[0];
		s.parcels.select('p3', { noGeometry: true });
		expect(s.state.currentEditPolygon).toBeNull();
		expect(s.host.select).not.toHaveBeenCalled();
	});

	it.each([
		['a drawing', 'draw', DRAWING_KEPT_TEXT, false],
		['other work', 'merge', WORK_CANCELLED_TEXT, true]
	])('drops an answer still on its way for %s, telling the user', (_, pending, message, sketchCleared) => {
		const s = loaded({ tool: 'draw', pending });
		s.parcels.select('p1');
		expect(s.host.toastError).toHaveBeenCalledWith(message);
		expect(s.host.sketch.clear).toHaveBeenCalledTimes(sketchCleared ? 1 : 0);
		expect(s.tool()).toBe(sketchCleared ? null : 'draw');
	});

	it('after loading the parcels, without recording the load', async () => {
		const s = setUp({ stored: [{ _id: 'p1', polygon: outline('p1') }] });
		await s.parcels.loadAndSelect('p1');
		expect(s.state.currentEditPolygon).toBe(s.state.polygons[0]);
		expect(s.order).toEqual(['clear', 'clear', 'record']);
	});
});

describe('adding a parcel', () => {
	it.each([
		[10, 13],
		[15, 15]
	])('colours it as the project\'s, leaves no outline current and zooms in from %i to %i', (from, to) => {
		const s = setUp({ zoom: from });
		s.state.currentEditPolygon = outline('p1');
		s.parcels.add('p9');
		expect(s.neighbours).toEqual(['p9']);
		expect(s.state.currentEditPolygon).toBeNull();
		expect(s.order).toEqual(['clear', 'record']);
		expect(s.zoom()).toBe(to);
	});
});

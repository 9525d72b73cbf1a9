// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { UndoHistory, type UndoSnapshot, type OutlineFeature } from './undoHistory';

function outline(id: string, x = 0): OutlineFeature {
	return {
		type: 'Feature',
		properties: { id },
		geometry: { type: 'Polygon', coordinates: [[[x, 0], [x + 1, 0], [x + 1, 1], [x, 0]]] }
	};
}

function state(n: number): UndoSnapshot {
	const current = outline('p' + n, n);
	return {
		gisAction: n % 2 ? 'draw' : null,
		auxPoints: [[n, n]],
		auxLines: [],
		auxPolygons: [],
		polygons: [current],
		currentEditPolygon: current
	};
}

const tag = (s: UndoSnapshot | null) => (s ? s.polygons[0].properties!.id : null);

describe('UndoHistory', () => {
	it('keeps the last 20 of 25 records and stops undo at the oldest of them', () => {
		const h = new UndoHistory();
		for (let n = 1; n <= 25; n++) h.record(state(n));
		expect(h.size).toBe(20);
		const seen: (string | null)[] = [];
		for (let i = 0; i < 25; i++) seen.push(tag(h.undo()));
		expect(seen.slice(0, 19)).toEqual(Array.from({ length: 19 }, (_, i) => 'p' + (24 - i)));
		expect(seen.slice(19)).toEqual(Array(6).fill(null));
		expect(h.position).toBe(0);
	});

	it.each([
		['an empty history', 0],
		['a single record', 1]
	])('undo on %s does nothing', (_name, records) => {
		const h = new UndoHistory();
		for (let n = 1; n <= records; n++) h.record(state(n));
		expect(h.undo()).toBeNull();
		expect(h.position).toBeNull();
	});

	it('redo while live does nothing; redo after undo walks forward and stays at the newest', () => {
		const h = new UndoHistory();
		for (let n = 1; n <= 4; n++) h.record(state(n));
		expect(h.redo()).toBeNull();
		expect(tag(h.undo())).toBe('p3');
		expect(tag(h.undo())).toBe('p2');
		expect(tag(h.undo())).toBe('p1');
		expect(tag(h.redo())).toBe('p2');
		expect(tag(h.redo())).toBe('p3');
		expect(tag(h.redo())).toBe('p4');
		expect(tag(h.redo())).toBe('p4');
		expect(h.position).toBe(3);
	});

	it('a new record after undo cuts off the redo branch', () => {
		const h = new UndoHistory();
		for (let n = 1; n <= 4; n++) h.record(state(n));
		h.undo();
		h.undo(); // at p2
		h.record(state(9));
		expect(h.size).toBe(3);
		expect(h.redo()).toBeNull();
		expect(tag(h.undo())).toBe('p2');
		expect(tag(h.undo())).toBe('p1');
		expect(tag(h.redo())).toBe('p2');
		expect(tag(h.redo())).toBe('p9');
	});

	it('recorded states keep their form through announced changes of the live outlines, and restores hand out their own', () => {
		const h = new UndoHistory();
		const first = state(1);
		h.record(first);
		// The caller goes on changing its live state after recording, announcing
		// each in-place change of a parcel-set outline.
		h.changing(first.polygons[0]);
		first.polygons[0].geometry.coordinates = [];
		first.auxPoints.push([7, 7]);
		h.record(state(2));

		const restored = h.undo()!;
		expect(restored.auxPoints).toEqual([[1, 1]]);
		expect((restored.polygons[0].geometry as { coordinates: unknown[] }).coordinates).toHaveLength(1);
		// Editing what a restore handed out leaves the recorded state as it was.
		h.changing(restored.polygons[0]);
		restored.polygons[0].properties!.id = 'changed';
		expect(tag(h.redo())).toBe('p2');
		const again = h.undo()!;
		expect(tag(again)).toBe('p1');
		expect(again.currentEditPolygon!.properties!.id).toBe('p1');
		// An outline that was both current and in the parcel set is still one
		// object after a restore, so tools that take the current outline out of
		// the set find it there.
		expect(again.currentEditPolygon).toBe(again.polygons[0]);
	});

	it('shares unchanged outlines between records instead of copying the parcel set', () => {
		const h = new UndoHistory();
		const parcels = Array.from({ length: 1000 }, (_, i) => outline('p' + i, i));
		const live = (current: OutlineFeature | null): UndoSnapshot => ({
			gisAction: null,
			auxPoints: [],
			auxLines: [],
			auxPolygons: [],
			polygons: parcels,
			currentEditPolygon: current
		});
		h.record(live(null));
		h.record(live(parcels[5]));
		const restored = h.undo()!;
		// Nothing changed in place: the restore hands back the very outlines.
		expect(restored.polygons.every((p, i) => p === parcels[i])).toBe(true);
		expect(restored.currentEditPolygon).toBeNull();

		// One outline changed (announced): only it gets a recorded copy of its own.
		h.changing(parcels[3]);
		parcels[3].geometry.coordinates = [];
		h.record(live(parcels[3]));
		const before = h.undo()!;
		expect(before.polygons[3]).not.toBe(parcels[3]);
		expect((before.polygons[3].geometry as { coordinates: unknown[] }).coordinates).toHaveLength(1);
		expect(before.polygons.filter((p, i) => p === parcels[i])).toHaveLength(999);
		const after = h.redo()!;
		expect(after.polygons[3]).toBe(parcels[3]);
		expect(after.currentEditPolygon).toBe(parcels[3]);
	});

	it('a captured state is put back as it was, apart from the history', () => {
		const h = new UndoHistory();
		const s = state(4);
		const kept = h.capture(s);
		h.changing(s.polygons[0]);
		s.polygons[0].properties!.id = 'moved on';
		s.auxPoints.length = 0;
		const back = h.restore(kept);
		expect(tag(back)).toBe('p4');
		expect(back.auxPoints).toEqual([[4, 4]]);
		expect(back.currentEditPolygon).toBe(back.polygons[0]);
		expect(h.size).toBe(0);
	});

	it('parcels changed in the stores show in every record as they are now; steps and the current outline stay', () => {
		const h = new UndoHistory();
		const [a, b, c] = ['a', 'b', 'c'].map((id, i) => outline(id, i));
		const snap = (polygons: OutlineFeature[], current: OutlineFeature | null, auxPolygons: OutlineFeature[] = []): UndoSnapshot => ({
			gisAction: auxPolygons.length ? 'edit' : null,
			auxPoints: [],
			auxLines: [],
			auxPolygons,
			polygons,
			currentEditPolygon: current
		});
		h.record(snap([a, b, c], null));
		h.record(snap([a, b, c], c));
		// b under edit: out of the parcel set, in the edit set.
		const editedB = outline('b', 20);
		h.record(snap([a, c], editedB, [editedB]));
		h.record(snap([a, b, c], b));

		const [b2, d] = [outline('b', 10), outline('d', 30)];
		h.changeParcels(new Map([['b', b2], ['c', null], ['d', d]]));
		const ids = (s: UndoSnapshot) => s.polygons.map((p) => p.properties!.id);
		const redone = h.undo()!;
		// The record with b under edit keeps its edit and gets no second b.
		expect(ids(redone)).toEqual(['a', 'd']);
		expect(redone.currentEditPolygon).toBe(redone.auxPolygons[0]);
		expect(redone.auxPolygons[0].geometry).toEqual(editedB.geometry);
		const current = h.undo()!;
		// c was current and is gone.
		expect(ids(current)).toEqual(['a', 'b', 'd']);
		expect(current.polygons[1]).toBe(b2);
		expect(current.currentEditPolygon).toBeNull();
		expect(ids(h.undo()!)).toEqual(['a', 'b', 'd']);
		expect(h.undo()).toBeNull();
		h.redo();
		h.redo();
		const newest = h.redo()!;
		// b was current: its new outline is.
		expect(ids(newest)).toEqual(['a', 'b', 'd']);
		expect(newest.currentEditPolygon).toBe(b2);
	});
});

// The map's short editing history. A project may have thousands of outlines, so
// the parcel set is not copied for every record: each outline is shared between
// the map and the records until the map announces (`changing`) that it is about
// to change it in place, and only then is its recorded form copied. Everything
// else of a state (the sketch, the edit set, the current outline) is small and
// copied whole. Neither what the map does later nor what a restore hands out can
// change a recorded state, as long as every in-place change is announced.
import type { Feature, LineString, Polygon, MultiPolygon, Position } from 'geojson';
import { parcelIdOf } from './geometry';

export type OutlineFeature = Feature<Polygon | MultiPolygon>;

export interface UndoSnapshot<Tool = string | null> {
	gisAction: Tool;
	auxPoints: Position[];
	auxLines: Feature<LineString>[];
	auxPolygons: OutlineFeature[];
	polygons: OutlineFeature[];
	currentEditPolygon: OutlineFeature | null;
}

export const HISTORY_LIMIT = 20;

/** One outline of the parcel set as recorded: the live outline itself until it changes, then a copy. */
type Shared = { value: OutlineFeature };

/** Where the current outline was: one of the recorded sets (so a restore keeps it that same object), or a copy of its own. */
type CurrentAt = { in: 'polygons' | 'auxPolygons'; index: number } | { in: 'own'; copy: OutlineFeature } | null;

/** A state as the history keeps it. */
export interface RecordedState<Tool> {
	gisAction: Tool;
	auxPoints: Position[];
	auxLines: Feature<LineString>[];
	auxPolygons: OutlineFeature[];
	polygons: Shared[];
	current: CurrentAt;
}

const copy = <T>(value: T): T => structuredClone(value);

/**
 * A parcel set with parcels changed in the stores put in: each changed parcel's
 * outline in place of the one it had, none for a parcel that lost its outline,
 * and a parcel's first outline at the end. `outlineOf` reads an item's outline,
 * `item` makes one of a new outline.
 */
export function withParcelChanges<T>(
	items: T[],
	changed: ReadonlyMap<string, OutlineFeature | null>,
	outlineOf: (item: T) => OutlineFeature,
	item: (outline: OutlineFeature) => T
): T[] {
	const result: T[] = [];
	const present = new Set<string | null>();
	for (const it of items) {
		const id = parcelIdOf(outlineOf(it));
		present.add(id);
		if (id === null || !changed.has(id)) result.push(it);
		else {
			const outline = changed.get(id);
			if (outline) result.push(item(outline));
		}
	}
	for (const [id, outline] of changed) if (outline && !present.has(id)) result.push(item(outline));
	return result;
}

export class UndoHistory<Tool = string | null> {
	private snapshots: RecordedState<Tool>[] = [];
	/** null while live (the newest snapshot is what the map shows). */
	private index: number | null = null;
	/** Live outline to its recorded form, while the two are still one object. */
	private shared = new WeakMap<object, Shared>();

	constructor(private readonly limit = HISTORY_LIMIT) {}

	get size(): number {
		return this.snapshots.length;
	}

	/** The index of the snapshot restored last, or null while live. */
	get position(): number | null {
		return this.index;
	}

	/**
	 * Must be called before an outline that may have been recorded is changed in
	 * place: the records keep its present form.
	 */
	changing(outline: OutlineFeature | null | undefined): void {
		if (!outline) return;
		const entry = this.shared.get(outline);
		if (!entry) return;
		if (entry.value === outline) entry.value = copy(outline);
		this.shared.delete(outline);
	}

	/** The state as a record, without keeping it in the history (to put it back later with `restore`). */
	capture(state: UndoSnapshot<Tool>): RecordedState<Tool> {
		const polygons = state.polygons.map((outline) => this.share(outline));
		const current = state.currentEditPolygon;
		let at: CurrentAt = null;
		if (current) {
			const inPolygons = state.polygons.indexOf(current);
			const inAux = state.auxPolygons.indexOf(current);
			at =
				inPolygons >= 0
					? { in: 'polygons', index: inPolygons }
					: inAux >= 0
						? { in: 'auxPolygons', index: inAux }
						: { in: 'own', copy: copy(current) };
		}
		return {
			gisAction: state.gisAction,
			auxPoints: copy(state.auxPoints),
			auxLines: copy(state.auxLines),
			auxPolygons: copy(state.auxPolygons),
			polygons,
			current: at
		};
	}

	/** A recorded state to put on the map; the map may change it (announcing in-place changes). */
	restore(recorded: RecordedState<Tool>): UndoSnapshot<Tool> {
		const polygons = recorded.polygons.map((entry) => {
			this.shared.set(entry.value, entry);
			return entry.value;
		});
		const auxPolygons = copy(recorded.auxPolygons);
		const at = recorded.current;
		const currentEditPolygon =
			at === null ? null : at.in === 'own' ? copy(at.copy) : at.in === 'polygons' ? polygons[at.index] : auxPolygons[at.index];
		return {
			gisAction: recorded.gisAction,
			auxPoints: copy(recorded.auxPoints),
			auxLines: copy(recorded.auxLines),
			auxPolygons,
			polygons,
			currentEditPolygon: currentEditPolygon ?? null
		};
	}

	record(state: UndoSnapshot<Tool>): void {
		if (this.index !== null) this.snapshots.splice(this.index + 1);
		this.index = null;
		if (this.snapshots.length >= this.limit) this.snapshots.shift();
		this.snapshots.push(this.capture(state));
	}

	/** The state to restore, or null when there is nothing to step back to. */
	undo(): UndoSnapshot<Tool> | null {
		if (this.index === 0) return null;
		if (this.index === null) {
			if (this.snapshots.length < 2) return null;
			this.index = this.snapshots.length - 2;
		} else {
			this.index -= 1;
		}
		return this.restore(this.snapshots[this.index]);
	}

	/** The state to restore, or null while live. */
	redo(): UndoSnapshot<Tool> | null {
		if (this.index === null) return null;
		if (this.index < this.snapshots.length - 1) this.index += 1;
		return this.restore(this.snapshots[this.index]);
	}

	/**
	 * Parcels changed in the stores (by another device): every record shows them
	 * as they are now, so that undo and redo step through the user's own steps
	 * and never put back what the stores no longer hold. A record in which a
	 * parcel was under edit keeps its edit of it.
	 */
	changeParcels(changed: ReadonlyMap<string, OutlineFeature | null>): void {
		for (const state of this.snapshots) {
			const editing = new Set(state.auxPolygons.map(parcelIdOf));
			const own = new Map([...changed].filter(([id]) => !editing.has(id)));
			if (own.size === 0) continue;
			const before = state.polygons;
			state.polygons = withParcelChanges(before, own, (entry) => entry.value, (outline) => this.share(outline));
			const at = state.current;
			if (at?.in === 'polygons') {
				// The current outline stays current, in its new form; it goes with its outline.
				const entry = before[at.index];
				let index = state.polygons.indexOf(entry);
				if (index < 0) {
					const id = parcelIdOf(entry.value);
					index = state.polygons.findIndex((e) => parcelIdOf(e.value) === id);
				}
				state.current = index < 0 ? null : { in: 'polygons', index };
			}
		}
	}

	clear(): void {
		this.snapshots = [];
		this.index = null;
	}

	private share(outline: OutlineFeature): Shared {
		let entry = this.shared.get(outline);
		if (!entry) {
			entry = { value: outline };
			this.shared.set(outline, entry);
		}
		return entry;
	}
}

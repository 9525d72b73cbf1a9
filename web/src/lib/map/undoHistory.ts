// The map's short editing history. It holds copies only: neither what the map
// shows later nor what a restore hands out can change a recorded state.
import type { Feature, LineString, Polygon, MultiPolygon, Position } from 'geojson';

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

const copy = <T>(value: T): T => structuredClone(value);

export class UndoHistory<Tool = string | null> {
	private snapshots: UndoSnapshot<Tool>[] = [];
	/** null while live (the newest snapshot is what the map shows). */
	private index: number | null = null;

	constructor(private readonly limit = HISTORY_LIMIT) {}

	get size(): number {
		return this.snapshots.length;
	}

	/** The index of the snapshot restored last, or null while live. */
	get position(): number | null {
		return this.index;
	}

	record(state: UndoSnapshot<Tool>): void {
		if (this.index !== null) this.snapshots.splice(this.index + 1);
		this.index = null;
		if (this.snapshots.length >= this.limit) this.snapshots.shift();
		this.snapshots.push(copy(state));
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
		return copy(this.snapshots[this.index]);
	}

	/** The state to restore, or null while live. */
	redo(): UndoSnapshot<Tool> | null {
		if (this.index === null) return null;
		if (this.index < this.snapshots.length - 1) this.index += 1;
		return copy(this.snapshots[this.index]);
	}

	clear(): void {
		this.snapshots = [];
		this.index = null;
	}
}

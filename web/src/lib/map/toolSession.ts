// The tool that is on, and the states the undo history keeps of it: choosing a
// tool ends the one before (an outline taken out for editing goes back into the
// parcel set), the undo and redo buttons put a recorded state back, and every
// step records the state it left.
import type { Feature } from 'geojson';
import type { EditState } from './editState';
import { parcelIdOf } from './geometry';
import type { Sketch, SketchSource } from './sketch';
import { PUT_BACK_TOOLS, SKETCH_TOOLS, type GisTool, type GisToolbarAction } from './tools';
import { insideOuterRing, ringsOf } from './tools/outlineEdit';
import type { OutlineFeature, UndoHistory, UndoSnapshot } from './undoHistory';

export type ToolSnapshot = UndoSnapshot<GisTool | null>;

export interface ToolSessionHost {
	state: EditState;
	sketch: Sketch;
	history: UndoHistory<GisTool | null>;
	/** The geometry work under way: stepping through the history cancels it, and a tool change waits for it. */
	pipeline: { locked(): boolean; cancel(): void };
	vertices: { reset(): void; makeMarkers(): void };
	longPress: { cancel(): void };
	markers(): { clearDrawMarkers(): void } | null;
	tool(): GisTool | null;
	setTool(tool: GisTool | null): void;
	/** The draw tool turns the map's double-click zoom off: its double click finishes nothing. */
	doubleClickZoom(on: boolean): void;
	selectedId(): string | null;
	write(source: SketchSource, features: Feature[]): void;
	writeParcels(): void;
	setCurrent(outline: OutlineFeature | null): void;
	/** Tells the page the outline it should store. */
	report(outline: OutlineFeature | null): void;
	/** A tool change refused while geometry work is under way. */
	busy(): void;
}

export class ToolSession {
	constructor(private readonly host: ToolSessionHost) {}

	private get state() {
		return this.host.state;
	}

	snapshot(): ToolSnapshot {
		return this.state.snapshot(this.host.tool());
	}

	record(): void {
		this.host.history.record(this.snapshot());
	}

	/** A button of the editing toolbar: a tool on or off, or a step back or forward. */
	choose(action: GisToolbarAction): void {
		const { host } = this;
		if (action === 'lastStep' || action === 'nextStep') {
			// Stepping through the history supersedes whatever answer is still on its way.
			host.pipeline.cancel();
			return this.restore(action === 'lastStep' ? host.history.undo() : host.history.redo());
		}
		if (host.pipeline.locked()) return host.busy();
		// A long press the browser sent no click for must not eat the new tool's first one.
		host.longPress.cancel();
		const current = host.tool();
		if (action === current) {
			host.doubleClickZoom(true);
			this.end(action);
			host.setTool(null);
		} else {
			host.doubleClickZoom(false);
			if (current) this.end(current);
			host.setTool(action);
		}
		this.record();
	}

	/** A tool's work left on the map when it ends: a sketch is dropped, an outline under edit goes back. */
	private end(tool: GisTool): void {
		const { host, state } = this;
		if (tool === 'draw') host.doubleClickZoom(true);
		if (SKETCH_TOOLS.includes(tool)) host.sketch.clear();
		else if (PUT_BACK_TOOLS.includes(tool) && state.auxPolygons.length > 0) {
			const back = state.auxPolygons;
			state.polygons.push(...back);
			host.writeParcels();
			host.setCurrent(back[0]);
			host.report(state.currentEditPolygon);
			host.sketch.clear();
		} else if (tool === 'editHole' && state.auxPolygons.length > 0) {
			// The hole under edit goes back into the parcel it lies in.
			const ring = ringsOf(state.auxPolygons[0])?.[0];
			const outline = ring ? state.polygons.find((p) => insideOuterRing(p, ring[0])) : undefined;
			if (outline && ring) {
				state.changing(outline);
				ringsOf(outline)!.push(ring);
				host.writeParcels();
				host.setCurrent(outline);
				host.report(state.currentEditPolygon);
			}
			host.sketch.clear();
		}
		this.reset();
	}

	/** No hole target, vertex drag or long press carries over to what comes next. */
	reset(): void {
		this.state.holeTarget = null;
		this.host.vertices.reset();
		this.host.longPress.cancel();
	}

	/** Puts a recorded state on the map without telling the page. */
	apply(recorded: ToolSnapshot): void {
		const { host, state } = this;
		host.setTool(recorded.gisAction);
		state.auxPoints = recorded.auxPoints;
		host.markers()?.clearDrawMarkers();
		state.auxLines = recorded.auxLines;
		state.auxPolygons = recorded.auxPolygons;
		state.polygons = recorded.polygons;
		host.write('aux-lines', state.auxLines);
		host.write('aux-polygons', state.auxPolygons);
		// The history hands out the current outline as the same object as its match in
		// the restored sets, so tools that take it out of the parcel set find it there.
		host.setCurrent(recorded.currentEditPolygon);
		this.reset();
		if (state.auxPolygons.length > 0) host.vertices.makeMarkers();
		else host.sketch.showMarkers(recorded.gisAction === 'trim' || recorded.gisAction === 'expand');
	}

	/** A step back or forward. */
	restore(recorded: ToolSnapshot | null): void {
		if (!recorded) return;
		this.apply(recorded);
		// The page stores what it is told into the parcel it edits, so it is told an
		// outline shown again only when that outline is this parcel's (or a new one
		// not stored yet); never another parcel's, and never "no outline".
		const current = this.state.currentEditPolygon;
		const id = parcelIdOf(current);
		if (current && (id === null || id === this.host.selectedId())) this.host.report(current);
	}
}

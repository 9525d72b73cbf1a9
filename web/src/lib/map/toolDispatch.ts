// Which step of the current tool each input on the map makes: a click places a
// vertex, deletes, fills or picks a vertex; a move draws the rubber band or the
// freehand line; a right click, or a long press on a touch screen, finishes the
// sketch; Backspace takes the last vertex back. The one-click tools (the draw
// and hole vertices, delete, fill) are done here; the others are handed to the
// sketch, the vertex editor and the geometry pipeline.
import type { Position } from 'geojson';
import type { EditAccess } from './editAccess';
import type { EditState } from './editState';
import { parcelIdOf } from './geometry';
import type { Sketch } from './sketch';
import type { GisTool } from './tools';
import { keyCommand, type KeyPress } from './tools/keys';
import { LongPress } from './tools/longPress';
import { holeAt, insideOutline, ringsOf } from './tools/outlineEdit';
import { samePosition, type ScreenPoint } from './tools/snapping';
import type { OutlineFeature } from './undoHistory';
import type { DragPhase } from './vertexEditing';

/** The steps the geometry pipeline takes when a sketch is finished. */
export interface FinishingSteps {
	locked(): boolean;
	drawFinish(p: Position): unknown;
	holeFinish(p: Position): unknown;
	freehandFinish(tool: 'trim' | 'expand'): unknown;
}

/** The vertex editor's steps. */
export interface VertexSteps<M> {
	editClick(p: Position): void;
	editHoleClick(p: Position): void;
	correctClick(p: Position): void;
	onMarkerClick(marker: M): void;
	onMarkerDrag(phase: DragPhase, marker: M): void;
}

export interface ToolDispatchHost<M> {
	state: EditState;
	sketch: Sketch;
	access: EditAccess;
	pipeline: FinishingSteps;
	vertices: VertexSteps<M>;
	tool(): GisTool | null;
	/** Whether input goes to the tool now: one is on, and the map is not picking a place nor only shown. */
	takesInput(): boolean;
	/** A sketch point as it lands: snapped to a nearby vertex. */
	snap(p: Position): Position;
	/** The deleted parcel's name leaves the map. */
	removeName(id: string): void;
	/** The tool ends (a delete is done in one click). */
	clearTool(): void;
	writeParcels(): void;
	setCurrent(outline: OutlineFeature | null): void;
	/** Tells the page the outline it should store. */
	report(outline: OutlineFeature | null): void;
	record(): void;
}

type MapInput = { lngLat: { lng: number; lat: number } };
type TouchInput = MapInput & { point: ScreenPoint; preventDefault(): void };

/** The map events the tools listen to. */
export interface ToolInputMap {
	on(type: 'contextmenu', listener: (e: MapInput & { preventDefault(): void }) => void): unknown;
	on(type: 'mousemove', listener: (e: MapInput) => void): unknown;
	on(type: 'touchstart' | 'touchmove', listener: (e: TouchInput) => void): unknown;
	on(type: 'touchend', listener: () => void): unknown;
}

/** The marker manager's hooks for clicks on and drags of markers. */
export interface MarkerInput<M> {
	registerClickCallback(callback: (marker: M) => void): void;
	registerGlobalDragCallback(callback: (phase: DragPhase, marker: M) => void): void;
}

const lngLatOf = (e: MapInput): Position => [e.lngLat.lng, e.lngLat.lat];
const freehand = (tool: GisTool | null): tool is 'trim' | 'expand' => tool === 'trim' || tool === 'expand';

export class ToolDispatch<M = unknown> {
	constructor(
		private readonly host: ToolDispatchHost<M>,
		readonly longPress = new LongPress()
	) {}

	private get state() {
		return this.host.state;
	}

	private locked(): boolean {
		return this.host.pipeline.locked();
	}

	click(p: Position): void {
		if (this.longPress.takeClick() || this.locked()) return;
		const { sketch, vertices } = this.host;
		switch (this.host.tool()) {
			case 'draw':
				return this.drawClick(p);
			case 'hole':
				return this.holeClick(p);
			case 'trim':
			case 'expand':
				return sketch.freehandStart(p);
			case 'delete':
				return this.deleteClick(p);
			case 'fill':
				return this.fillClick(p);
			case 'edit':
				return vertices.editClick(p);
			case 'editHole':
				return vertices.editHoleClick(p);
			case 'correct':
				return vertices.correctClick(p);
		}
	}

	/** A right click or a long press: the sketch is done. */
	finish(p: Position): void {
		if (this.locked()) return;
		const tool = this.host.tool();
		const { pipeline } = this.host;
		if (tool === 'draw') pipeline.drawFinish(p);
		else if (tool === 'hole') pipeline.holeFinish(p);
		else if (freehand(tool)) pipeline.freehandFinish(tool);
	}

	move(p: Position): void {
		if (this.locked()) return;
		const tool = this.host.tool();
		const { sketch } = this.host;
		if (tool === 'draw' && !this.state.currentEditPolygon) sketch.showRubberBand(p);
		else if (tool === 'hole' && this.state.holeTarget && insideOutline(this.state.holeTarget, p)) sketch.showRubberBand(p);
		else if (freehand(tool)) sketch.freehandSample(p);
	}

	/** A finger down: a freehand line starts, or a long press may finish the sketch. */
	touchStart(e: TouchInput): void {
		if (!this.host.takesInput() || this.locked()) return;
		const tool = this.host.tool();
		if (freehand(tool)) {
			e.preventDefault();
			return this.host.sketch.freehandStart(lngLatOf(e));
		}
		if (tool !== 'draw' && tool !== 'hole') return;
		const at = lngLatOf(e);
		this.longPress.begin(e.point, () => this.finish(at));
	}

	touchMove(e: TouchInput): void {
		if (!this.host.takesInput()) return;
		if (freehand(this.host.tool())) {
			e.preventDefault();
			return this.host.sketch.freehandSample(lngLatOf(e));
		}
		this.longPress.move(e.point);
	}

	touchEnd(): void {
		if (!this.host.takesInput()) return;
		if (freehand(this.host.tool())) return this.finish([0, 0]);
		this.longPress.lift();
	}

	/** A key on the page: whether the map took it. `modalOpen` tells of a dialog over the page. */
	key(press: KeyPress & { preventDefault(): void }, modalOpen: boolean): boolean {
		const command = keyCommand(press, { tool: this.host.tool(), sketchPoints: this.state.auxPoints.length, modalOpen });
		if (!command || !this.host.takesInput()) return false;
		press.preventDefault();
		if (this.locked()) return true;
		this.host.sketch.removeLastPoint();
		// A hole without vertices has no target yet: the next click inside a parcel chooses it.
		if (this.state.auxPoints.length === 0) this.state.holeTarget = null;
		return true;
	}

	/** Listens to the map's pointer events and the markers' clicks and drags. */
	attach(map: ToolInputMap, markers: MarkerInput<M>): void {
		const { vertices } = this.host;
		markers.registerClickCallback((marker) => vertices.onMarkerClick(marker));
		markers.registerGlobalDragCallback((phase, marker) => vertices.onMarkerDrag(phase, marker));
		map.on('contextmenu', (e) => {
			if (!this.host.takesInput()) return;
			e.preventDefault();
			this.finish(lngLatOf(e));
		});
		map.on('mousemove', (e) => this.host.takesInput() && this.move(lngLatOf(e)));
		map.on('touchstart', (e) => this.touchStart(e));
		map.on('touchmove', (e) => this.touchMove(e));
		map.on('touchend', () => this.touchEnd());
	}

	private drawClick(p: Position): void {
		if (this.state.currentEditPolygon) return;
		if (this.state.auxPoints.some((q) => samePosition(q, p))) return;
		this.host.sketch.addPoint(this.host.snap(p));
	}

	/** The first click inside the selected parcel chooses it as the hole's target; later ones add vertices inside it. */
	private holeClick(p: Position): void {
		const { sketch } = this.host;
		if (!this.state.holeTarget) {
			const target = this.host.access.clickedSelected(p);
			if (!target) return;
			this.state.holeTarget = target;
			sketch.addPoint(p);
			return;
		}
		if (insideOutline(this.state.holeTarget, p)) sketch.addPoint(p);
	}

	private deleteClick(p: Position): void {
		const outline = this.host.access.clickedSelected(p);
		if (!outline) return;
		const id = parcelIdOf(outline);
		if (id !== null) this.host.removeName(id);
		this.state.polygons.splice(this.state.polygons.indexOf(outline), 1);
		this.host.writeParcels();
		this.host.clearTool();
		this.host.setCurrent(null);
		this.host.report(null);
		this.host.record();
	}

	private fillClick(p: Position): void {
		const { selectedOutline, permitted } = this.host.access;
		const outline = selectedOutline();
		if (!outline || !permitted(outline)) return;
		const hole = holeAt(outline, p);
		if (hole === null) return;
		this.state.changing(outline);
		ringsOf(outline)!.splice(hole, 1);
		this.host.writeParcels();
		this.host.report(outline);
		this.host.record();
	}
}

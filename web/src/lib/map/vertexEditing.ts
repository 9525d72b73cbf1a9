// Vertex editing of one outline at a time: the edit tool drags its vertices and
// edge midpoints (neighbouring parcels' shared vertices along, when asked), the
// hole editor does the same for one hole, and the correction tool shifts the
// whole outline so a chosen vertex lands where the user clicks. The outline
// under edit leaves the parcel set for the edit set while it is worked on.
import type { Position } from 'geojson';
import type { Marker } from 'maplibre-gl';
import type { EditAccess } from './editAccess';
import type { EditState } from './editState';
import { parcelIdOf } from './geometry';
import type { Sketch, SketchMarkers } from './sketch';
import type { GisTool } from './tools';
import { holeAt, insideOuterRing, lineOf, ringsOf, setOuterRing } from './tools/outlineEdit';
import { snapCandidates } from './tools/snapping';
import { dragStep, findGrab, movedIndex, setVertex, shiftRing, type Midpoint, type Near } from './tools/vertexEdit';
import type { OutlineFeature } from './undoHistory';

export type DragPhase = 'dragstart' | 'drag' | 'dragend';

/** What vertex editing needs of the map's marker manager. */
export interface VertexMarkers extends SketchMarkers {
	removeMarker(marker: Marker): void;
	updateMarkerColor(marker: Marker, colour: string): void;
}

export interface VertexEditHost {
	state: EditState;
	sketch: Sketch;
	access: EditAccess;
	markers(): VertexMarkers | null;
	tool(): GisTool | null;
	/** False until the map exists: midpoints need its projection. */
	hasMap(): boolean;
	locked(): boolean;
	/** Ids of the parcels whose vertices may move along with the edited outline's. */
	neighbourIds(): string[];
	near: Near;
	midpoint: Midpoint;
	/** The first of the candidates close to the position, on screen. */
	findSnap(at: Position, candidates: Position[]): Position | null;
	writeParcels(): void;
	record(): void;
}

type NeighbourTarget = { ring: Position[]; grab: number; inserted: boolean };
type Dragging = { marker: Marker; grab: number | null; inserted: boolean; targets: NeighbourTarget[]; moved: OutlineFeature[] };

export const VERTEX_COLOUR = '#FF0000';
export const MIDPOINT_COLOUR = '#FFFFFF';
export const FIXED_VERTEX_COLOUR = '#BEBEBE';
export const CHOSEN_VERTEX_COLOUR = 'red';

export class VertexEditor {
	/** Whether neighbouring parcels' shared vertices move along with a dragged one. */
	adjacentEdit = false;
	private dragging: Dragging | null = null;
	private chosenVertex: { index: number; marker: Marker } | null = null;

	constructor(private readonly host: VertexEditHost) {}

	private get state() {
		return this.host.state;
	}

	/** A tool change or a restore: no drag or chosen vertex carries over. */
	reset(): void {
		this.chosenVertex = null;
		this.dragging = null;
	}

	/** Outlines under edit go back into the parcel set and the sketch is cleared. */
	private returnEditSet(): void {
		this.host.markers()?.clearDrawMarkers();
		this.state.polygons.push(...this.state.auxPolygons);
		this.state.auxPolygons = [];
		this.state.auxLines = [];
		this.host.sketch.write();
	}

	private takeUp(outline: OutlineFeature): void {
		this.returnEditSet();
		// Edited in place from here on.
		this.state.changing(outline);
		this.state.auxLines = [lineOf(ringsOf(outline)![0])];
		this.state.polygons.splice(this.state.polygons.indexOf(outline), 1);
		this.state.auxPolygons = [outline];
		this.host.writeParcels();
		this.host.sketch.write();
	}

	editClick(p: Position): void {
		const outline = this.host.access.clickedSelected(p);
		if (!outline) return;
		this.takeUp(outline);
		this.makeMarkers();
		this.host.record();
	}

	editHoleClick(p: Position): void {
		const outline = this.host.access.selectedOutline();
		if (!outline || !this.host.access.permitted(outline)) return;
		const hole = holeAt(outline, p);
		if (hole === null) return;
		if (this.state.auxPolygons.length > 0) {
			// The hole edited before goes back into the outline it lies in.
			const ring = ringsOf(this.state.auxPolygons[0])![0];
			const host = this.state.polygons.find((o) => insideOuterRing(o, ring[0]));
			if (host) {
				this.state.changing(host);
				ringsOf(host)!.push(ring);
			}
			this.host.sketch.clear();
		}
		this.state.changing(outline);
		const [ring] = ringsOf(outline)!.splice(hole, 1);
		this.state.auxLines = [lineOf(ring)];
		this.state.auxPolygons = [{ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: [ring] } }];
		this.host.writeParcels();
		this.host.sketch.write();
		this.makeMarkers();
		this.host.record();
	}

	/** Red vertex and white midpoint markers of the ring under edit, all draggable. */
	makeMarkers(): void {
		this.host.markers()?.clearDrawMarkers();
		if (this.host.tool() === 'correct') return this.makeCorrectMarkers();
		const ring = ringsOf(this.state.auxPolygons[0])?.[0];
		if (!ring || !this.host.hasMap()) return;
		const { sketch, midpoint } = this.host;
		for (let i = 0; i < ring.length - 1; i++) {
			sketch.addMarker(ring[i], VERTEX_COLOUR, { draggable: true }).getElement().dataset.vertex = String(i);
			const mid = midpoint(ring[i], ring[i + 1]);
			sketch.addMarker(mid, MIDPOINT_COLOUR, { draggable: true }).getElement().dataset.midpoint = String(i);
		}
	}

	onMarkerDrag(type: DragPhase, marker: Marker): void {
		const { state, host } = this;
		const ring = state.auxLines[0]?.geometry.coordinates;
		if (!ring || !state.auxPolygons[0]) return;
		const at = marker.getLngLat().toArray();
		const markers = host.markers()!;
		if (type === 'dragstart') {
			// The dragged marker stays on the map; the others would point at stale positions.
			markers.drawMarkers.splice(markers.drawMarkers.indexOf(marker), 1);
			markers.clearDrawMarkers();
			const grab = findGrab(ring, at, host.near, host.midpoint);
			const targets: NeighbourTarget[] = [];
			const moved: OutlineFeature[] = [];
			if (host.tool() !== 'editHole' && grab !== null && this.adjacentEdit) {
				const neighbours = host.neighbourIds();
				for (const outline of state.polygons) {
					if (!neighbours.includes(parcelIdOf(outline) ?? '')) continue;
					const outer = ringsOf(outline)?.[0];
					const g = outer ? findGrab(outer, at, host.near, host.midpoint) : null;
					if (outer && g !== null) {
						state.changing(outline);
						targets.push({ ring: outer, grab: g, inserted: false });
						moved.push(outline);
					}
				}
			}
			this.dragging = { marker, grab, inserted: false, targets, moved };
			return;
		}
		const dragging = this.dragging;
		if (!dragging || dragging.marker !== marker) return;
		const { grab, targets } = dragging;
		if (grab !== null) {
			dragging.inserted = dragStep(ring, grab, at, dragging.inserted);
			for (const t of targets) t.inserted = dragStep(t.ring, t.grab, at, t.inserted);
		}
		if (grab !== null && type === 'dragend') {
			// Neighbours moving along are no snap candidates: they sit under the pointer.
			const others = state.polygons.filter((o) => !dragging.moved.includes(o));
			const hit = host.findSnap(at, snapCandidates(others));
			if (hit) {
				setVertex(ring, movedIndex(grab), hit);
				for (const t of targets) setVertex(t.ring, movedIndex(t.grab), hit);
			}
		}
		if (grab !== null) {
			setOuterRing(state.auxPolygons[0], ring);
			host.sketch.write();
			if (targets.length > 0) host.writeParcels();
		}
		if (type === 'dragend') {
			markers.removeMarker(marker);
			this.dragging = null;
			this.makeMarkers();
			host.record();
		}
	}

	correctClick(p: Position): void {
		const { state, host } = this;
		const outline = host.access.selectedOutline();
		if (outline && host.access.permitted(outline) && insideOuterRing(outline, p)) {
			this.takeUp(outline);
			this.chosenVertex = null;
			this.makeCorrectMarkers();
			host.record();
			return;
		}
		const ring = state.auxLines[0]?.geometry.coordinates;
		if (!this.chosenVertex || !ring || !state.auxPolygons[0]) return;
		const chosen = ring[this.chosenVertex.index];
		if (host.near(chosen, p)) return;
		const shifted = shiftRing(ring, chosen, p);
		state.auxLines[0].geometry.coordinates = shifted;
		setOuterRing(state.auxPolygons[0], shifted);
		host.sketch.write();
		const index = this.chosenVertex.index;
		this.makeCorrectMarkers();
		this.chooseVertex(index);
		host.record();
	}

	/** Grey, fixed markers on the outer-ring vertices of the outline under correction. */
	private makeCorrectMarkers(): void {
		this.host.markers()?.clearDrawMarkers();
		this.chosenVertex = null;
		const ring = this.state.auxLines[0]?.geometry.coordinates;
		if (!ring) return;
		for (let i = 0; i < ring.length - 1; i++) {
			this.host.sketch.addMarker(ring[i], FIXED_VERTEX_COLOUR).getElement().dataset.vertex = String(i);
		}
	}

	private chooseVertex(index: number): void {
		const markers = this.host.markers();
		const marker = markers?.drawMarkers[index];
		if (!markers || !marker) return;
		if (this.chosenVertex) markers.updateMarkerColor(this.chosenVertex.marker, FIXED_VERTEX_COLOUR);
		markers.updateMarkerColor(marker, CHOSEN_VERTEX_COLOUR);
		this.chosenVertex = { index, marker };
	}

	onMarkerClick(marker: Marker): void {
		if (this.host.tool() !== 'correct' || this.host.locked()) return;
		const index = this.host.markers()?.drawMarkers.indexOf(marker) ?? -1;
		if (index >= 0) this.chooseVertex(index);
	}
}

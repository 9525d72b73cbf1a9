// The sketch of a drawing in progress: its points, the lines between them, the
// preview of the shape and the circle markers on its points.
import type { Feature, LineString, Position } from 'geojson';
import type { Marker, MarkerOptions } from 'maplibre-gl';
import type { EditState } from './editState';
import { samePosition } from './tools/snapping';
import { sketchFeature } from './tools/geometryArgs';
import { lineOf } from './tools/outlineEdit';

export const SKETCH_MARKER_RADIUS = 5;
/** Freehand pointer samples closer together than this are dropped. */
export const SAMPLE_INTERVAL_MS = 100;

export type SketchSource = 'aux-lines' | 'aux-polygons';

/** What the sketch needs of the map's marker manager. */
export interface SketchMarkers {
	drawMarkers: Marker[];
	addCircleMarker(lng: number, lat: number, radius?: number, colour?: string, options?: MarkerOptions): Marker;
	clearDrawMarkers(): void;
}

export interface SketchHost {
	state: EditState;
	markers(): SketchMarkers | null;
	write(source: SketchSource, features: Feature[]): void;
	record(): void;
	now?: () => number;
}

/** The line from the last of `points` to a new vertex, on to the first once the sketch is a shape. */
function legTo(points: Position[], p: Position): Feature<LineString> {
	const line = [points[points.length - 1], p];
	if (points.length >= 2) line.push(points[0]);
	return lineOf(line);
}

export class Sketch {
	private lastSample = 0;

	constructor(private readonly host: SketchHost) {}

	private get state() {
		return this.host.state;
	}

	/** Shows the edit set's lines and outlines as they are. */
	write(): void {
		this.host.write('aux-lines', this.state.auxLines);
		this.host.write('aux-polygons', this.state.auxPolygons);
	}

	clear(): void {
		this.state.auxLines = [];
		this.state.auxPolygons = [];
		this.write();
		this.host.markers()?.clearDrawMarkers();
		this.state.auxPoints = [];
	}

	addMarker(p: Position, colour = '#FF0000', options: MarkerOptions = {}): Marker {
		return this.host.markers()!.addCircleMarker(p[0], p[1], SKETCH_MARKER_RADIUS, colour, options);
	}

	/** Adds a sketch vertex; the line to it runs on to the first point once the sketch is a shape. */
	addPoint(p: Position): void {
		const { auxPoints, auxLines } = this.state;
		if (auxPoints.some((q) => samePosition(q, p))) return;
		this.addMarker(p);
		if (auxPoints.length > 0) {
			auxLines.push(legTo(auxPoints, p));
			this.host.write('aux-lines', auxLines);
		}
		auxPoints.push(p);
		this.host.record();
	}

	/**
	 * Takes the newest vertex back, with its marker and its line; the sketch then
	 * shows as it did before that vertex was placed.
	 */
	removeLastPoint(): boolean {
		const { auxPoints } = this.state;
		if (auxPoints.length === 0) return false;
		auxPoints.pop();
		this.state.auxLines = auxPoints.slice(1).map((p, i) => legTo(auxPoints.slice(0, i + 1), p));
		this.write();
		this.host.markers()?.clearDrawMarkers();
		this.showMarkers(false);
		this.host.record();
		return true;
	}

	/** The markers of the sketch's points as they were placed: each vertex, or only the start of a freehand line. */
	showMarkers(freehand: boolean): void {
		const points = this.state.auxPoints;
		for (const p of freehand ? points.slice(0, 1) : points) this.addMarker(p);
	}

	/** The rubber band to the pointer and, with two points, the preview of the shape. */
	showRubberBand(p: Position): void {
		const { auxPoints, auxLines, auxPolygons } = this.state;
		if (auxPoints.length === 0) return;
		const last = auxLines[auxLines.length - 1];
		if (auxPoints.length > 2 && last && last.geometry.coordinates.length > 2) last.geometry.coordinates.pop();
		const band = [auxPoints[auxPoints.length - 1], p];
		if (auxPoints.length >= 2) band.push(auxPoints[0]);
		this.host.write('aux-lines', [...auxLines, lineOf(band)]);
		if (auxPoints.length >= 2) {
			const preview = sketchFeature([...auxPoints, p]);
			this.host.write('aux-polygons', [...auxPolygons, preview]);
		}
	}

	/** The first point of a freehand line; ignored while one is being drawn. */
	freehandStart(p: Position): void {
		if ((this.host.markers()?.drawMarkers.length ?? 0) > 0) return;
		this.addMarker(p);
		this.state.auxPoints = [p];
	}

	freehandSample(p: Position): void {
		const { auxPoints, auxLines } = this.state;
		if ((this.host.markers()?.drawMarkers.length ?? 0) === 0 || auxPoints.length === 0) return;
		const now = (this.host.now ?? Date.now)();
		if (now - this.lastSample < SAMPLE_INTERVAL_MS) return;
		this.lastSample = now;
		auxLines.push(lineOf([auxPoints[auxPoints.length - 1], p]));
		if (!auxPoints.some((q) => samePosition(q, p))) auxPoints.push(p);
		this.host.write('aux-lines', auxLines);
	}
}

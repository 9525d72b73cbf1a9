// Pixel snapping of sketch and vertex positions to the vertices of the outlines
// on the map. Distances are measured on screen so the feel does not change with
// latitude; the map's projection is passed in so this stays testable.
import type { Position } from 'geojson';
import type { OutlineFeature } from '../undoHistory';

export interface ScreenPoint {
	x: number;
	y: number;
}

export type Project = (position: Position) => ScreenPoint;
export type Unproject = (point: ScreenPoint) => Position;

/** Snap radius in pixels: tighter once the map is zoomed in past 10. */
export function snapRadius(zoom: number): number {
	return zoom > 10 ? 10 : 15;
}

export function isClose(a: Position, b: Position, zoom: number, project: Project): boolean {
	const pa = project(a);
	const pb = project(b);
	return Math.hypot(pa.x - pb.x, pa.y - pb.y) <= snapRadius(zoom);
}

/** Vertices of every outer ring, without each ring's closing position, in set and ring order. */
export function snapCandidates(outlines: OutlineFeature[]): Position[] {
	const out: Position[] = [];
	for (const outline of outlines) {
		const g = outline.geometry;
		if (!g) continue;
		const rings = g.type === 'Polygon' ? [g.coordinates[0]] : g.coordinates.map((p) => p[0]);
		for (const ring of rings) if (ring) out.push(...ring.slice(0, -1));
	}
	return out;
}

/** The first candidate close to the point, or null. */
export function findSnap(point: Position, candidates: Position[], zoom: number, project: Project): Position | null {
	for (const c of candidates) if (isClose(point, c, zoom, project)) return c;
	return null;
}

export function snapped(point: Position, candidates: Position[], zoom: number, project: Project): Position {
	const hit = findSnap(point, candidates, zoom, project);
	return hit ? [...hit] : point;
}

/** The position under the pixel midpoint of two positions. */
export function screenMidpoint(a: Position, b: Position, project: Project, unproject: Unproject): Position {
	const pa = project(a);
	const pb = project(b);
	return unproject({ x: (pa.x + pb.x) / 2, y: (pa.y + pb.y) / 2 });
}

export const samePosition = (a: Position, b: Position) => a[0] === b[0] && a[1] === b[1];

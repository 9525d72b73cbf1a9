// Ring access on parcel outlines for the tools that change them in place. A
// MultiPolygon outline (an imported shapefile may give one) is worked on through
// its first polygon.
import type { Feature, Position } from 'geojson';
import { ringContains } from '../geometry';
import type { OutlineFeature } from '../undoHistory';

/** The rings (outer first, then holes) that the tools work on; the outline's own array. */
export function ringsOf(outline: OutlineFeature | null | undefined): Position[][] | null {
	const g = outline?.geometry;
	if (!g) return null;
	if (g.type === 'Polygon') return g.coordinates;
	if (g.type === 'MultiPolygon') return g.coordinates[0] ?? null;
	return null;
}

export function setOuterRing(outline: OutlineFeature, ring: Position[]): void {
	const rings = ringsOf(outline);
	if (rings) rings[0] = ring.map((p) => [...p]);
}

/** Inside the outer ring and in none of the holes. */
export function insideOutline(outline: OutlineFeature, point: Position): boolean {
	const rings = ringsOf(outline);
	if (!rings?.[0] || !ringContains(rings[0], point)) return false;
	return !rings.slice(1).some((hole) => ringContains(hole, point));
}

/** Index (into the rings, so from 1) of the first hole holding the point, when the point is inside the outer ring. */
export function holeAt(outline: OutlineFeature, point: Position): number | null {
	const rings = ringsOf(outline);
	if (!rings?.[0] || !ringContains(rings[0], point)) return null;
	for (let i = 1; i < rings.length; i++) if (ringContains(rings[i], point)) return i;
	return null;
}

/** The same outline by identity, else one of equal content (a restored copy). */
export function indexOfOutline(list: OutlineFeature[], outline: OutlineFeature | null): number {
	if (!outline) return -1;
	const same = list.indexOf(outline);
	if (same >= 0) return same;
	const text = JSON.stringify(outline);
	return list.findIndex((o) => JSON.stringify(o) === text);
}

export function lineOf(ring: Position[]): Feature<import('geojson').LineString> {
	return { type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates: ring.map((p) => [...p]) } };
}

/** Inside the outer ring, holes or not. */
export function insideOuterRing(outline: OutlineFeature, p: Position): boolean {
	const ring = ringsOf(outline)?.[0];
	return !!ring && ringContains(ring, p);
}

// Small geometry helpers over parcel outlines ([longitude, latitude] throughout).
import { bbox } from '@turf/turf';
import type { Feature, FeatureCollection, Geometry, Position } from 'geojson';
import type { OutlineFeature } from './undoHistory';

export function emptyCollection<G extends Geometry = Geometry>(): FeatureCollection<G> {
	return { type: 'FeatureCollection', features: [] };
}

export function collection<G extends Geometry>(features: Feature<G>[]): FeatureCollection<G> {
	return { type: 'FeatureCollection', features };
}

/** Centre of the outline's bounding box. */
export function boxCentre(feature: Feature): [number, number] {
	const [west, south, east, north] = bbox(feature);
	return [(west + east) / 2, (south + north) / 2];
}

/** Even-odd ray test against one ring; points on an edge may land either side. */
export function ringContains(ring: Position[], [x, y]: Position): boolean {
	let inside = false;
	for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
		const [xi, yi] = ring[i];
		const [xj, yj] = ring[j];
		if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
	}
	return inside;
}

/** The first ring of the outline: a Polygon's outer ring, a MultiPolygon's first polygon's. */
export function outerRing(feature: OutlineFeature): Position[] | null {
	const g = feature.geometry;
	if (!g) return null;
	if (g.type === 'Polygon') return g.coordinates[0] ?? null;
	if (g.type === 'MultiPolygon') return g.coordinates[0]?.[0] ?? null;
	return null;
}

export function parcelIdOf(feature: Feature | null | undefined): string | null {
	const id = feature?.properties?.id;
	return id === undefined || id === null ? null : String(id);
}

/** The first outline whose outer ring holds the point (holes do not count). */
export function outlineAt(outlines: OutlineFeature[], point: Position): OutlineFeature | null {
	for (const outline of outlines) {
		const ring = outerRing(outline);
		if (ring && ringContains(ring, point)) return outline;
	}
	return null;
}

/** Whether a stored parcel `polygon` carries a geometry worth showing. */
export function hasGeometry(polygon: unknown): polygon is OutlineFeature {
	if (!polygon || typeof polygon !== 'object') return false;
	const g = (polygon as Feature).geometry as { coordinates?: unknown[] } | null;
	return !!g && Array.isArray(g.coordinates) && g.coordinates.length > 0;
}

// Arguments of the host's geometry commands. Every geometry travels as the JSON
// text of a GeoJSON object inside the argument object.
import type { Feature, FeatureCollection, MultiPolygon, Polygon, Position } from 'geojson';
import type { OutlineFeature } from '../undoHistory';

type Outlines = OutlineFeature | OutlineFeature[] | FeatureCollection | Feature;

/** A closed Polygon Feature (no properties) from sketch points. */
export function sketchFeature(points: Position[]): Feature<Polygon> {
	const ring = points.map((p) => [...p]);
	if (points.length > 0) ring.push([...points[0]]);
	return { type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: [ring] } };
}

/** The coordinates of every Polygon in the input, as one MultiPolygon Feature; other types are skipped. */
export function multiPolygonOf(input: Outlines): Feature<MultiPolygon> {
	const features: Feature[] = Array.isArray(input)
		? input
		: input.type === 'FeatureCollection'
			? input.features
			: [input];
	const coordinates = features
		.filter((f) => f.geometry?.type === 'Polygon')
		.map((f) => (f.geometry as Polygon).coordinates);
	return { type: 'Feature', properties: {}, geometry: { type: 'MultiPolygon', coordinates } };
}

const text = (value: unknown) => JSON.stringify(value);

export const isValidArgs = (sketch: Feature<Polygon>) => ({ szGeometry: text(sketch) });

export const differenceArgs = (outline: OutlineFeature, sketch: Feature<Polygon>) => ({
	szGeometry1: text(outline.geometry),
	szGeometry2: text(sketch.geometry)
});

/** The outline and the sketch as one MultiPolygon; the tolerance stays at the host's default. */
export function mergeArgs(outline: OutlineFeature, sketch: Feature<Polygon>) {
	const g = outline.geometry;
	const own = g.type === 'Polygon' ? [g.coordinates] : g.coordinates;
	const merged: Feature<MultiPolygon> = {
		type: 'Feature',
		properties: {},
		geometry: { type: 'MultiPolygon', coordinates: [...own, sketch.geometry.coordinates] }
	};
	return { szPolygon1: text(merged) };
}

export const holeArgs = (target: OutlineFeature, editSet: OutlineFeature[]) => ({
	szPolygon1: text(multiPolygonOf(target)),
	szPolygon2: text(multiPolygonOf(editSet))
});

/** The whole parcel set as given (the caller puts the new outline first); overlaps are cut from the later ones. */
export const overlapArgs = (outlines: OutlineFeature[]) => ({
	szGeometries: text({ type: 'FeatureCollection', features: outlines }),
	bFix: true,
	dFixAreaThreshold: -1
});

/** The EPSG code stays at the host's default. */
export const readShpArgs = (path: string) => ({ szFilePath: path });

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Feature, Polygon } from 'geojson';
import { differenceArgs, holeArgs, isValidArgs, mergeArgs, multiPolygonOf, overlapArgs, readShpArgs, sketchFeature } from './geometryArgs';
import type { OutlineFeature } from '../undoHistory';

const ring = [[0, 0], [2, 0], [2, 2], [0, 2], [0, 0]];
const outline: OutlineFeature = {
	type: 'Feature',
	properties: { id: 'p1', jUid: 'u1' },
	geometry: { type: 'Polygon', coordinates: [ring] }
};
const sketch: Feature<Polygon> = sketchFeature([[1, 1], [3, 1], [3, 3]]);

describe('geometry command arguments', () => {
	it('closes a sketch ring and gives it no properties', () => {
		expect(sketch).toEqual({
			type: 'Feature',
			properties: {},
			geometry: { type: 'Polygon', coordinates: [[[1, 1], [3, 1], [3, 3], [1, 1]]] }
		});
	});

	it.each([
		['is_valid', isValidArgs(sketch), { szGeometry: sketch }],
		['difference', differenceArgs(outline, sketch), { szGeometry1: outline.geometry, szGeometry2: sketch.geometry }],
		[
			'merge_multi_polygon',
			mergeArgs(outline, sketch),
			{
				szPolygon1: {
					type: 'Feature',
					properties: {},
					geometry: { type: 'MultiPolygon', coordinates: [[ring], sketch.geometry.coordinates] }
				}
			}
		],
		[
			'polygon_hole',
			holeArgs(outline, [sketch as OutlineFeature]),
			{
				szPolygon1: { type: 'Feature', properties: {}, geometry: { type: 'MultiPolygon', coordinates: [[ring]] } },
				szPolygon2: {
					type: 'Feature',
					properties: {},
					geometry: { type: 'MultiPolygon', coordinates: [sketch.geometry.coordinates] }
				}
			}
		]
	])('%s sends geometry as JSON text', (_name, args, expected) => {
		const decoded = Object.fromEntries(Object.entries(args).map(([k, v]) => [k, JSON.parse(v as string)]));
		expect(decoded).toEqual(expected);
		for (const value of Object.values(args)) expect(typeof value).toBe('string');
	});

	it('sends the whole set for the overlap repair with the fix flag and no area threshold', () => {
		const args = overlapArgs([outline, sketch as OutlineFeature]);
		expect(args.bFix).toBe(true);
		expect(args.dFixAreaThreshold).toBe(-1);
		expect(JSON.parse(args.szGeometries)).toEqual({ type: 'FeatureCollection', features: [outline, sketch] });
	});

	it('leaves the EPSG code to the host default', () => {
		expect(readShpArgs('/tmp/a.shp')).toEqual({ szFilePath: '/tmp/a.shp' });
	});

	it('builds a MultiPolygon from Polygons only, and keeps a MultiPolygon outline whole when merging', () => {
		const line: Feature = { type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates: [[0, 0], [1, 1]] } };
		expect(multiPolygonOf({ type: 'FeatureCollection', features: [line, outline] }).geometry.coordinates).toEqual([[ring]]);
		const multi: OutlineFeature = { ...outline, geometry: { type: 'MultiPolygon', coordinates: [[ring], [ring]] } };
		expect(JSON.parse(mergeArgs(multi, sketch).szPolygon1).geometry.coordinates).toHaveLength(3);
	});
});

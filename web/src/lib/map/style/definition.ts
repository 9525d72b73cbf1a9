// The base map every map of the page draws: satellite imagery with a transparent
// layer of place names and boundaries above it. This module has no imports so
// that both the page and the build (which writes the served copy) use the one
// definition.

export interface RasterSource {
	type: 'raster';
	tileSize: number;
	maxzoom: number;
	tiles: string[];
}

export interface RasterLayer {
	id: string;
	type: 'raster';
	source: string;
}

export interface BaseMapStyle {
	version: 8;
	name: string;
	sources: Record<string, RasterSource>;
	layers: RasterLayer[];
}

export interface TileAccess {
	/** Scheme and host of the tile service, e.g. "https://tiles.example.com". */
	tileOrigin: string;
	/** Access token of the tile service; shared by both layers. */
	token: string;
}

export const TILE_SIZE = 256;
/** The deepest level the tile service has; the renderer enlarges level 18 beyond it. */
export const TILE_MAX_ZOOM = 18;

/** Tile URL template of one layer of the tile service ("img" imagery, "cia" labels). */
export function tileTemplate(access: TileAccess, layer: 'img' | 'cia'): string {
	const origin = access.tileOrigin.replace(/\/+$/, '');
	return `${origin}/base/v1/${layer}/{z}/{x}/{y}?tmsIds=w&format=webp&token=${encodeURIComponent(access.token)}`;
}

function rasterSource(template: string): RasterSource {
	return { type: 'raster', tileSize: TILE_SIZE, maxzoom: TILE_MAX_ZOOM, tiles: [template] };
}

export function buildBaseMapStyle(access: TileAccess): BaseMapStyle {
	return {
		version: 8,
		name: 'MapLibre',
		sources: {
			xingtu: rasterSource(tileTemplate(access, 'img')),
			labels: rasterSource(tileTemplate(access, 'cia'))
		},
		layers: [
			{ id: 'basemap', type: 'raster', source: 'xingtu' },
			{ id: 'labels', type: 'raster', source: 'labels' }
		]
	};
}

/**
 * The copy served as "/map_style.json". No page loads it, so it carries no
 * access token: the secret then lives only in the code that needs it.
 */
export function servedBaseMapStyle(tileOrigin: string): BaseMapStyle {
	return buildBaseMapStyle({ tileOrigin, token: '' });
}

export const SERVED_STYLE_PATH = 'map_style.json';

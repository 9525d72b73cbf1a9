import { describe, expect, it } from 'vitest';
import { validateStyleMin } from '@maplibre/maplibre-gl-style-spec';
import { buildBaseMapStyle, servedBaseMapStyle, tileTemplate } from './definition';

const TOKEN = 'a'.repeat(64);
const access = { tileOrigin: 'https://tiles.example.test', token: TOKEN };

describe('base-map style', () => {
	it('has the two raster sources and layers, imagery below labels', () => {
		const style = buildBaseMapStyle(access);
		expect(style.version).toBe(8);
		expect(style.name).toBe('MapLibre');
		expect(style.layers).toEqual([
			{ id: 'basemap', type: 'raster', source: 'xingtu' },
			{ id: 'labels', type: 'raster', source: 'labels' }
		]);
		expect(style.sources).toEqual({
			xingtu: {
				type: 'raster',
				tileSize: 256,
				maxzoom: 18,
				tiles: [`https://tiles.example.test/base/v1/img/{z}/{x}/{y}?tmsIds=w&format=webp&token=${TOKEN}`]
			},
			labels: {
				type: 'raster',
				tileSize: 256,
				maxzoom: 18,
				tiles: [`https://tiles.example.test/base/v1/cia/{z}/{x}/{y}?tmsIds=w&format=webp&token=${TOKEN}`]
			}
		});
	});

	it('is a valid style document for the renderer', () => {
		expect(validateStyleMin(buildBaseMapStyle(access) as never)).toEqual([]);
	});

	it.each([
		['a trailing slash on the origin', 'http://127.0.0.1:18084/', 'x', 'http://127.0.0.1:18084/base/v1/img/{z}/{x}/{y}?tmsIds=w&format=webp&token=x'],
		['a token that would break the query', 'http://h', 'a&b=c', 'http://h/base/v1/img/{z}/{x}/{y}?tmsIds=w&format=webp&token=a%26b%3Dc']
	])('builds the template with %s', (_name, tileOrigin, token, expected) => {
		expect(tileTemplate({ tileOrigin, token }, 'img')).toBe(expected);
	});

	it('serves the same document without the access token', () => {
		const served = servedBaseMapStyle(access.tileOrigin);
		expect(JSON.stringify(served)).not.toContain(TOKEN);
		const withToken = JSON.parse(JSON.stringify(served).replaceAll('token=', 'token=' + TOKEN));
		expect(withToken).toEqual(buildBaseMapStyle(access));
	});
});

// The reference page: the renderer alone, with the base map and the same
// outlines as one GeoJSON source drawn as a fill and a border.
import { Map as MapLibreMap, setWorkerUrl, type StyleSpecification } from 'maplibre-gl';
import 'maplibre-gl/dist/maplibre-gl.css';
import workerUrl from 'maplibre-gl/dist/maplibre-gl-worker.mjs?url';
import { baseMapStyle } from '$lib/map/style/baseMapStyle';
import { benchParcels, CENTRE } from './outlines';

setWorkerUrl(workerUrl);
const w = window as unknown as Record<string, any>;
let features: unknown[] = [];

w.__bench = {
	prepare(count: number) {
		features = benchParcels(count).parcels.map((p) => p.polygon);
	},
	/** Resolves once the map with every outline is drawn. */
	mount(): Promise<void> {
		const map = new MapLibreMap({
			container: document.getElementById('app')!,
			style: baseMapStyle as StyleSpecification,
			center: CENTRE,
			zoom: 13,
			attributionControl: false
		});
		w.__maplibre = map;
		return new Promise((resolve) => {
			map.on('load', () => {
				map.addSource('polygons', { type: 'geojson', data: { type: 'FeatureCollection', features } as never });
				map.addLayer({ id: 'polygons-layer', type: 'fill', source: 'polygons', paint: { 'fill-color': '#0C1124', 'fill-opacity': 0.3 } });
				map.addLayer({ id: 'polygons-border-layer', type: 'line', source: 'polygons', paint: { 'line-width': 2, 'line-color': '#0C1124' } });
				map.once('idle', () => resolve());
			});
		});
	}
};

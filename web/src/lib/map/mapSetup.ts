// The map's set-up apart from the renderer itself: where it opens, the layers
// of the sketch a tool draws, and the first view of a project (its place, with
// or without a flight there, or the user's own position).
import type { Feature } from 'geojson';
import type { Map as MapLibreMap } from 'maplibre-gl';
import { collection } from './geometry';

export type LngLat = [number, number];

/** Where the map opens without a project's place. */
export const INITIAL_CENTRE: LngLat = [105.02815624997538, 32.376482418290934];
export const INITIAL_ZOOM = 4;
/** A project's place without the fly-in shows at this zoom. */
export const FIRST_VIEW_ZOOM = 13;
/** The zoom a flight ends at, to the project's place or the user's position. */
export const FLIGHT_ZOOM = 9;

/** The sources of a tool's sketch: its lines, and the outlines it works on. */
export const SKETCH_SOURCES = ['aux-lines', 'aux-polygons'] as const;
export type SketchSourceId = (typeof SKETCH_SOURCES)[number];

/** How the page asks the map to open. */
export interface FirstView {
	/** The project's place. */
	lngLat?: LngLat | null;
	/** Go to the user's position instead. */
	locate: boolean;
	/** Fly to the project's place rather than jump there. */
	flyTo: boolean;
}

/** Where the map opens: the project's place when the first view jumps there, so no tiles are fetched for a view left at once. */
export function openingView({ lngLat, locate, flyTo }: FirstView): { center: LngLat; zoom: number } {
	if (lngLat && !locate && !flyTo) return { center: lngLat, zoom: FIRST_VIEW_ZOOM };
	return { center: INITIAL_CENTRE, zoom: INITIAL_ZOOM };
}

/** The sketch's sources and layers: dashed yellow lines and faintly filled outlines. */
export function addSketchLayers(m: Pick<MapLibreMap, 'addSource' | 'addLayer'>, empty: Feature[] = []): void {
	for (const id of SKETCH_SOURCES) m.addSource(id, { type: 'geojson', data: collection(empty) });
	m.addLayer({
		id: 'aux-lines-layer',
		type: 'line',
		source: 'aux-lines',
		paint: { 'line-width': 2, 'line-color': '#FFFF00', 'line-dasharray': [2, 4] }
	});
	m.addLayer({
		id: 'aux-polygons-layer',
		type: 'fill',
		source: 'aux-polygons',
		paint: { 'fill-color': '#ffffff', 'fill-opacity': 0.1 }
	});
}

/**
 * The first view once the style has loaded: the user's position when asked
 * (`noLocation` when the page has no geolocation), else the project's place.
 */
export function chooseFirstView(
	m: Pick<MapLibreMap, 'flyTo' | 'jumpTo'>,
	{ lngLat, locate, flyTo }: FirstView,
	locator: { geolocation?: Pick<Geolocation, 'getCurrentPosition'> },
	noLocation: () => void
): void {
	if (locate) {
		if (!('geolocation' in locator) || !locator.geolocation) {
			noLocation();
			return;
		}
		locator.geolocation.getCurrentPosition(
			(p) => m.flyTo({ center: [p.coords.longitude, p.coords.latitude], zoom: FLIGHT_ZOOM, essential: true }),
			(err) => console.log('定位失败:', err),
			{ enableHighAccuracy: true, timeout: 5000, maximumAge: 0 }
		);
		return;
	}
	if (!lngLat) return;
	if (flyTo) m.flyTo({ center: lngLat, zoom: FLIGHT_ZOOM, essential: true });
	else m.jumpTo({ center: lngLat, zoom: FIRST_VIEW_ZOOM });
}

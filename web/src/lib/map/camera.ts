// Moving the map to an outline: a parcel chosen in the list, or an outline a
// tool made or imported. The view is fitted to the part of the map that its
// own controls leave free (worked out in view.ts), and a view the user chose is
// kept while the outline can be seen in it.
import type { Map as MapLibreMap } from 'maplibre-gl';
import { controlInsets, fitPadding, inFreeArea, NO_INSETS, selectionZoom, type Insets } from './view';
import type { OutlineFeature } from './undoHistory';

/** [west, south, east, north] */
export type Bounds = [number, number, number, number];

export type CameraMap = Pick<MapLibreMap, 'getContainer' | 'project' | 'getBearing' | 'getZoom' | 'cameraForBounds' | 'flyTo' | 'fitBounds'>;

/** How far the map's own controls (marked `data-map-control`) reach over it from each edge, as they are laid out now. */
export function controlsInsets(root: HTMLElement | undefined): Insets {
	if (!root) return NO_INSETS;
	const controls = [...root.querySelectorAll('[data-map-control]')].map((c) => c.getBoundingClientRect());
	return controlInsets(root.getBoundingClientRect(), controls);
}

/** The view as it is: the padding for a fit, and whether a box lies wholly where no control covers it. */
function currentView(m: CameraMap, insets: Insets) {
	const { width, height } = m.getContainer().getBoundingClientRect();
	const visible = ([west, south, east, north]: Bounds) =>
		inFreeArea([[west, south], [east, south], [east, north], [west, north]].map((c) => m.project(c as [number, number])), width, height, insets);
	return { padding: fitPadding(insets, width, height), visible };
}

/** The box around an outline's every position. */
export function boundsOf(outline: OutlineFeature): Bounds {
	const box: Bounds = [Infinity, Infinity, -Infinity, -Infinity];
	const walk = (c: unknown): void => {
		if (Array.isArray(c) && typeof c[0] === 'number') {
			box[0] = Math.min(box[0], c[0]);
			box[1] = Math.min(box[1], c[1]);
			box[2] = Math.max(box[2], c[0]);
			box[3] = Math.max(box[3], c[1]);
		} else if (Array.isArray(c)) c.forEach(walk);
	};
	walk(outline.geometry.coordinates);
	return box;
}

/**
 * A parcel chosen in the list: the map stays where the user put it while the
 * parcel can be seen there, and otherwise moves just enough to show it whole.
 */
export function showSelected(m: CameraMap, insets: Insets, outline: OutlineFeature): void {
	const bounds = boundsOf(outline);
	const { padding, visible } = currentView(m, insets);
	const bearing = m.getBearing();
	const fit = m.cameraForBounds(bounds, { padding, bearing });
	if (!fit || fit.zoom === undefined) return;
	const zoom = selectionZoom(m.getZoom(), fit.zoom, visible(bounds));
	if (zoom === null) return;
	const camera = m.cameraForBounds(bounds, { padding, bearing, maxZoom: zoom });
	m.flyTo({ ...camera, zoom, speed: 1, curve: 1 });
}

/** An outline a tool made or imported: shown when it is not in view already, fitted clear of the controls. */
export function revealBounds(m: CameraMap, insets: Insets, bounds: Bounds): void {
	const { padding, visible } = currentView(m, insets);
	if (!visible(bounds)) m.fitBounds(bounds, { padding, bearing: m.getBearing() });
}

// Where the map goes to show a parcel, worked out without the map. The map's
// own controls (the editing toolbar, its hint, the compass and zoom buttons,
// the information bar) lie over its edges, so a view is fitted to the part
// they leave free; and a view the user has chosen is kept unless the parcel
// cannot be seen in it.

export type Insets = { top: number; right: number; bottom: number; left: number };
export type Rect = { left: number; top: number; right: number; bottom: number };
export type ScreenPoint = { x: number; y: number };

export const NO_INSETS: Insets = { top: 0, right: 0, bottom: 0, left: 0 };
/** Room left around a fitted outline, inside the part of the map the controls leave free. */
export const FIT_MARGIN = 50;
/** A selected parcel is shown at least this close, unless it does not fit there. */
export const SELECTION_ZOOM = 13;
/** The share of the map's width or height that padding may take at most, however small the map. */
const MAX_PADDED_SHARE = 2 / 3;

/**
 * How far controls lying over the map reach in from each edge. Each counts for
 * the edge from which it reaches in least: a bar along the top as wide as the
 * map belongs to the top, the compass column on the right to the right.
 */
export function controlInsets(map: Rect, controls: Rect[]): Insets {
	const insets = { ...NO_INSETS };
	for (const c of controls) {
		if (c.right <= c.left || c.bottom <= c.top) continue;
		const reaches: [keyof Insets, number][] = [
			['top', c.bottom - map.top],
			['right', map.right - c.left],
			['bottom', map.bottom - c.top],
			['left', c.right - map.left]
		];
		const [edge, reach] = reaches.reduce((least, next) => (next[1] < least[1] ? next : least));
		insets[edge] = Math.max(insets[edge], reach);
	}
	return insets;
}

/** Padding for fitting a view: the controls' insets and a margin, shrunk evenly where the map is too small for them. */
export function fitPadding(insets: Insets, width: number, height: number, margin = FIT_MARGIN): Insets {
	const padded = { top: insets.top + margin, right: insets.right + margin, bottom: insets.bottom + margin, left: insets.left + margin };
	const across = padded.left + padded.right;
	const down = padded.top + padded.bottom;
	const sideways = across > width * MAX_PADDED_SHARE ? (width * MAX_PADDED_SHARE) / across : 1;
	const upright = down > height * MAX_PADDED_SHARE ? (height * MAX_PADDED_SHARE) / down : 1;
	return {
		top: padded.top * upright,
		right: padded.right * sideways,
		bottom: padded.bottom * upright,
		left: padded.left * sideways
	};
}

/** Whether screen points (an outline's box corners) all lie in the part of the map that no control covers. */
export function inFreeArea(points: ScreenPoint[], width: number, height: number, insets: Insets): boolean {
	return points.every(
		({ x, y }) => x >= insets.left && x <= width - insets.right && y >= insets.top && y <= height - insets.bottom
	);
}

/**
 * The zoom to show a selected parcel at, or null to stay where the map is.
 * `fitZoom` is the closest zoom at which the parcel fits the free area. A
 * parcel in view stays where it is once the map is at least at the selection
 * zoom (or as close as the parcel fits); otherwise the map moves to it at the
 * user's zoom, at least the selection zoom, and no closer than it fits.
 */
export function selectionZoom(zoom: number, fitZoom: number, inView: boolean): number | null {
	if (inView && zoom >= Math.min(SELECTION_ZOOM, fitZoom)) return null;
	return Math.min(Math.max(zoom, SELECTION_ZOOM), fitZoom);
}

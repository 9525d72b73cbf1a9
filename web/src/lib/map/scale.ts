// Texts of the information bar.

/** Ground scale at zoom 0 for 256-pixel tiles at the equator (1 : this). */
const SCALE_AT_ZOOM_0 = 559082264.028;

export const INITIAL_SCALE_TEXT = '1:500';

export function scaleText(zoom: number, locale?: string): string {
	const denominator = Math.round(SCALE_AT_ZOOM_0 / Math.pow(2, zoom));
	return '1:' + denominator.toLocaleString(locale);
}

/** "32.376°,105.028°": latitude first, three decimals each. */
export function centreText(latitude: number, longitude: number): string {
	return `${latitude.toFixed(3)}°,${longitude.toFixed(3)}°`;
}

export function bearingText(bearing: number): string {
	return `${bearing.toFixed(1)}°`;
}

/** The compass turns the map half round, and back from exactly 180. */
export function compassTarget(bearing: number): number {
	return bearing === 180 ? 0 : 180;
}

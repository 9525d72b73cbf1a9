// The beneficiary area of a parcel, from the spherical area of its outline.

const EARTH_RADIUS = 6371008.8;
const SQUARE_METRES_PER_MU = 666.67;
/**
 * Mu in a hectare: a mu is a fifteenth of a hectare (666.67 m²). The rounded
 * 0.067 hectares per mu put every converted certificate area 0.5 % off.
 */
export const MU_PER_HECTARE = 15;
/**
 * Decimals a converted area keeps: a ten-thousandth of a mu (0.07 m²), and two
 * more in hectares, so that an area typed with up to four decimals comes back
 * as typed after switching its unit there and back (15 times a rounding step
 * of the hectares stays under half a step of the mu), without the division's
 * floating-point tail.
 */
const MU_DECIMALS = 4;
const HECTARE_DECIMALS = MU_DECIMALS + 2;

/**
 * A certificate area after its unit was switched to `unit`: hectares to "亩"
 * times 15, mu to "公顷" divided by 15; undefined for any other unit. Areas
 * already stored are never converted again, whatever factor made them.
 */
export function areaInUnit(value: number, unit: string): number | undefined {
	if (unit === '亩') return Number((value * MU_PER_HECTARE).toFixed(MU_DECIMALS));
	if (unit === '公顷') return Number((value / MU_PER_HECTARE).toFixed(HECTARE_DECIMALS));
	return undefined;
}

type Position = number[];
const rad = (deg: number) => (deg * Math.PI) / 180;

function ringArea(ring: Position[]): number {
	// The closing point repeats the first and is not counted.
	const points =
		ring.length > 1 && ring[0][0] === ring[ring.length - 1][0] && ring[0][1] === ring[ring.length - 1][1]
			? ring.slice(0, -1)
			: ring;
	const n = points.length;
	if (n <= 2) return 0;
	let total = 0;
	for (let i = 0; i < n; i++) {
		const lower = points[i];
		const middle = points[(i + 1) % n];
		const upper = points[(i + 2) % n];
		total += (rad(upper[0]) - rad(lower[0])) * Math.sin(rad(middle[1]));
	}
	return (Math.abs(total) * EARTH_RADIUS * EARTH_RADIUS) / 2;
}

const polygonArea = (rings: Position[][]) =>
	rings.length === 0 ? 0 : rings.slice(1).reduce((area, hole) => area - ringArea(hole), ringArea(rings[0]));

/** Square metres of a GeoJSON geometry or Feature: polygons less their holes; other kinds count 0. */
export function sphericalArea(value: unknown): number {
	if (!value || typeof value !== 'object') return 0;
	const v = value as { type?: string; geometry?: unknown; coordinates?: unknown };
	switch (v.type) {
		case 'Feature':
			return sphericalArea(v.geometry);
		case 'Polygon':
			return Array.isArray(v.coordinates) ? polygonArea(v.coordinates as Position[][]) : 0;
		case 'MultiPolygon':
			return Array.isArray(v.coordinates)
				? (v.coordinates as Position[][][]).reduce((sum, rings) => sum + polygonArea(rings), 0)
				: 0;
		default:
			return 0;
	}
}

/** Square metres as mu with two decimals: 1333.34 gives "2.00". */
export const squareMetresToMu = (squareMetres: number): string => (squareMetres / SQUARE_METRES_PER_MU).toFixed(2);

/** `symj` of an outline: empty without a geometry. */
export function symj(outline: unknown): string {
	const geometry =
		outline && typeof outline === 'object' && (outline as { type?: string }).type === 'Feature'
			? (outline as { geometry?: unknown }).geometry
			: outline;
	if (!geometry) return '';
	return squareMetresToMu(sphericalArea(geometry));
}

/**
 * Takes the outline the map reports for a parcel's row: the new Feature with
 * its area, or (null, after a delete) the row's outline without geometry.
 */
export function applyOutline(row: { polygon: unknown; symj: string }, outline: unknown): void {
	if (outline) {
		row.polygon = outline;
		row.symj = symj(outline);
	} else {
		const kept = row.polygon && typeof row.polygon === 'object' ? row.polygon : { type: 'Feature', properties: {} };
		row.polygon = { ...kept, geometry: null };
		row.symj = '';
	}
}

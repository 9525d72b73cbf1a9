// What the map does with one answer of a geometry command, decided without
// touching the map: the component applies the outcome. An answer never drops
// the user's outline: anything but a usable answer tells the component to put
// back the state from before the call.
import { bbox, point, pointToPolygonDistance } from '@turf/turf';
import type { Feature, FeatureCollection, MultiPolygon, Polygon } from 'geojson';
import { HostError, hostFailureText } from '$lib/frame/host';
import type { OutlineFeature } from '../undoHistory';

export type ResultKind = 'trim' | 'expand' | 'hole' | 'fixOverlap' | 'readShp';

/** How a host call ended, as seen by the map. */
export type Reply = { status: 'answered'; value: unknown } | { status: 'failed'; error: unknown };

export const INVALID_SHAPE_TEXT = '当前图形不合法';
export const INVALID_GEOJSON_TEXT = '无效的GeoJSON格式';
export const HOST_FAILED_PREFIX = '几何计算失败：';
export const SWALLOWED_OUTLINE_TEXT = '当前图形完全位于其他地块内';
export const UNREADABLE_FILE_TEXT = '无法读取该文件';
/** Attributes that name a shapefile feature best, in the order they are looked for. */
const NAMING_ATTRIBUTES = ['林权证', 'LqzID', 'BDCDYH', 'ZDDM', '小地名', '座落', 'ZL', 'NAME', 'name'];
const SHOWN_VALUE_LENGTH = 30;

/** The attribute that tells the user which feature of a file was taken, as "key：value"; empty without one. */
export function featureLabel(feature: Feature): string {
	const properties = feature.properties ?? {};
	const filled = (key: string) => properties[key] !== null && properties[key] !== undefined && String(properties[key]).trim() !== '';
	const key = NAMING_ATTRIBUTES.find(filled) ?? Object.keys(properties).find(filled);
	if (key === undefined) return '';
	const value = String(properties[key]).trim();
	return `${key}：${value.length > SHOWN_VALUE_LENGTH ? value.slice(0, SHOWN_VALUE_LENGTH) + '…' : value}`;
}

/** A parcel keeps one outline: a file of several tells how many there were and which one was taken. */
export const SHP_EXTRA_FEATURES_TEXT = (count: number, taken: Feature) => {
	const label = featureLabel(taken);
	return `文件中有${count}个图形，已导入第1个${label ? `（${label}）` : ''}，其余${count - 1}个未导入`;
};

/** An imported outline farther than this from the project's place is likely the wrong file, or one in another coordinate system. */
export const FAR_IMPORT_KM = 50;
export const FAR_IMPORT_TEXT = (km: number) =>
	`导入的图形${Number.isFinite(km) ? `距项目位置约${Math.round(km)}公里` : '不在项目位置附近'}，请确认文件是否选对。仍要导入吗？`;

/**
 * Kilometres from the project's place to the nearest edge of an imported
 * outline when that is more than `FAR_IMPORT_KM`; null when it is nearer (or
 * the project's place lies inside it) or cannot be measured.
 */
export function farFromProject(outline: OutlineFeature, projectLngLat: [number, number] | null | undefined): number | null {
	if (!projectLngLat || !projectLngLat.every(Number.isFinite)) return null;
	let km: number;
	try {
		km = pointToPolygonDistance(point(projectLngLat), outline, { units: 'kilometers' });
	} catch {
		// Coordinates no longitude and latitude could be: as far as it gets.
		return Infinity;
	}
	if (Number.isNaN(km)) return Infinity;
	return km > FAR_IMPORT_KM ? km : null;
}

export interface ResultInput {
	kind: ResultKind;
	reply: Reply;
	/** False when the user has moved on since the call was made. */
	current: boolean;
	/** The parcel set as it is now. */
	polygons: OutlineFeature[];
	/** The outline the call worked on (trim, expand: the current outline; hole: the target). */
	source: OutlineFeature | null;
}

export type Outcome =
	/** Too late: the user's newer work wins, nothing is applied. */
	| { kind: 'stale' }
	/** Put back the state from before the call and say why. */
	| { kind: 'rollback'; message: string; log?: string }
	| {
			kind: 'applied';
			polygons: OutlineFeature[];
			current: OutlineFeature | null;
			/** Expand: the union joins and the overlap repair must run before anything is reported. */
			repair: boolean;
			/** [west, south, east, north] of the current outline, to show; null when the box is out of range. */
			bounds: [number, number, number, number] | null;
			rawBounds: number[];
			notice?: string;
	  };

export function hostErrorText(error: unknown): string {
	return HOST_FAILED_PREFIX + hostFailureText(error);
}

// What the library found wrong with a file the user chose is theirs to mend.
const FILE_FAILURES = new Set(['file_failed', 'invalid_input']);

/** Why an import failed: the file's own fault when the library names it. */
function unreadableText(error: unknown): string {
	const reason = error instanceof HostError && FILE_FAILURES.has(error.code) ? hostFailureText(error) : '';
	return reason ? `${UNREADABLE_FILE_TEXT}：${reason}` : UNREADABLE_FILE_TEXT;
}

/** The answer as a FeatureCollection; a list stands for its first element. */
export function parseAnswer(value: unknown): FeatureCollection | 'empty' | 'malformed' {
	if (value === '' || value === null || value === undefined) return 'empty';
	let parsed: unknown = value;
	if (typeof value === 'string') {
		try {
			parsed = JSON.parse(value);
		} catch {
			return 'malformed';
		}
	}
	if (Array.isArray(parsed)) parsed = parsed[0];
	const fc = parsed as FeatureCollection | null;
	if (!fc || typeof fc !== 'object' || fc.type !== 'FeatureCollection' || !Array.isArray(fc.features)) {
		return 'malformed';
	}
	return fc;
}

const isOutline = (f: Feature | null | undefined): f is OutlineFeature =>
	!!f && (f.geometry?.type === 'Polygon' || f.geometry?.type === 'MultiPolygon');

/** A MultiPolygon becomes the Polygon of its first part. */
function firstPolygon(f: OutlineFeature): Feature<Polygon> {
	if (f.geometry.type === 'Polygon') return f as Feature<Polygon>;
	const first = (f.geometry as MultiPolygon).coordinates[0] ?? [];
	return { ...f, geometry: { type: 'Polygon', coordinates: first } };
}

/** The answer's geometry with the worked-on outline's own properties (`id`, `jUid`) kept. */
function withSourceProperties<T extends OutlineFeature>(f: T, source: OutlineFeature | null): T {
	return { ...f, properties: { ...(f.properties ?? {}), ...(source?.properties ?? {}) } };
}

function boundsOf(features: Feature[]): { bounds: [number, number, number, number] | null; raw: number[] } {
	const raw = bbox({ type: 'FeatureCollection', features } as FeatureCollection);
	const [west, south, east, north] = raw;
	const inRange = [west, east].every((x) => x >= -180 && x <= 180) && [south, north].every((y) => y >= -90 && y <= 90);
	return { bounds: inRange ? [west, south, east, north] : null, raw };
}

export function decideOutcome({ kind, reply, current, polygons, source }: ResultInput): Outcome {
	if (!current) return { kind: 'stale' };
	// A file that is no shapefile (or a broken one) fails or comes back empty: that is
	// the file's fault, not the shape's.
	const unreadable = kind === 'readShp' ? UNREADABLE_FILE_TEXT : null;
	if (reply.status === 'failed') {
		return unreadable
			? { kind: 'rollback', message: unreadableText(reply.error), log: hostErrorText(reply.error) }
			: { kind: 'rollback', message: hostErrorText(reply.error) };
	}
	const fc = parseAnswer(reply.value);
	if (fc === 'empty') return { kind: 'rollback', message: unreadable ?? INVALID_SHAPE_TEXT };
	if (fc === 'malformed') return { kind: 'rollback', message: unreadable ?? INVALID_GEOJSON_TEXT, log: INVALID_GEOJSON_TEXT };
	const outlines = fc.features.filter(isOutline);
	if (outlines.length === 0) return { kind: 'rollback', message: INVALID_SHAPE_TEXT };
	// The repair answers in input order with the new outline first; when the others
	// cover it whole it comes back empty, and the first outline left is a neighbour
	// that must not be reported as the new one.
	if (kind === 'fixOverlap' && !isOutline(fc.features[0])) return { kind: 'rollback', message: SWALLOWED_OUTLINE_TEXT };

	let next: OutlineFeature[];
	let currentOutline: OutlineFeature | null;
	let notice: string | undefined;
	switch (kind) {
		case 'trim': {
			currentOutline = withSourceProperties(firstPolygon(outlines[0]), source);
			next = [...polygons, currentOutline];
			break;
		}
		case 'expand': {
			currentOutline = withSourceProperties(outlines[0], source);
			next = [...polygons, currentOutline];
			break;
		}
		case 'hole': {
			// The holed outline takes the target's place, so the parcel keeps one outline.
			currentOutline = withSourceProperties(firstPolygon(outlines[0]), source);
			const at = source ? polygons.indexOf(source) : -1;
			next = at >= 0 ? polygons.map((p, i) => (i === at ? currentOutline! : p)) : [...polygons, currentOutline];
			break;
		}
		case 'readShp': {
			// Only one outline can be stored for the parcel being edited: the others
			// would stay on the map without ever being kept.
			currentOutline = outlines[0];
			next = [...polygons, currentOutline];
			if (outlines.length > 1) notice = SHP_EXTRA_FEATURES_TEXT(outlines.length, currentOutline);
			break;
		}
		case 'fixOverlap': {
			// The answer is the whole repaired set; outlines split by the repair stay
			// whole so each parcel keeps exactly one (stored) outline.
			next = outlines;
			currentOutline = next[0];
			break;
		}
	}
	// Only the outline worked on is shown: the whole answer of an overlap repair is
	// every parcel of the project, and fitting it would throw the user's place away.
	const { bounds, raw } = boundsOf([currentOutline]);
	return { kind: 'applied', polygons: next, current: currentOutline, repair: kind === 'expand', bounds, rawBounds: raw, notice };
}

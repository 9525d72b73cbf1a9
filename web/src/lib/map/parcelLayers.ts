// The parcels as the renderer draws them: one GeoJSON source holding the
// outlines, drawn as a fill and a border coloured by the colour expression, and
// a point per parcel for its name, drawn by the renderer itself.
//
// A project may have tens of thousands of parcels. Page elements for the names
// had to be moved by the page on every frame of a pan, and the outlines spread
// over several sources cost a layer pair each and a hand-over each. Here the
// outlines and the names go to the renderer together, in one source: one
// hand-over, one index in its worker and one set of tiles for both (a source
// of its own for the names cost a second hand-over of a second or more, and
// every tile in view was cut and loaded twice). A name is a symbol: a green
// numbered disc with a white box for the right holders' names to its right,
// overlapping the disc by 10 pixels, as the page elements looked. The glyphs
// are drawn in the page from the fonts it shows its own text in: the style
// names no glyph server, so nothing is fetched for them.
import type {
	ExpressionSpecification,
	FilterSpecification,
	Map as MapLibreMap,
	StyleImageMetadata
} from 'maplibre-gl';
import type { Feature, Point } from 'geojson';
import { collection, parcelIdOf } from './geometry';

export const PARCEL_SOURCE = 'polygons';
export const FILL_LAYER = 'polygons-layer';
export const BORDER_LAYER = 'polygons-border-layer';
/** The white box with the names. */
export const NAME_LABEL_LAYER = 'parcel-names-label';
/** The numbered disc, drawn over the box. */
export const NAME_INDEX_LAYER = 'parcel-names-index';
/**
 * Names show from the zoom the toolbar reads as 12 on: it rounds, and a view
 * fitted to a project rarely sits on a whole zoom.
 */
export const NAME_MIN_ZOOM = 11.5;

const DISC_IMAGE = 'parcel-name-disc';
const BOX_IMAGE = 'parcel-name-box';
const DISC_COLOR = '#01A463';
const LABEL_COLOR = '#0C1124';
const DISC_SIZE = 28;
const TEXT_SIZE = 14;
/** The box's left edge lies this far left of the disc's right edge. */
const OVERLAP = 10;
const BOX_RADIUS = 6;
/** Space around the names inside the box: top, right, bottom, left. */
const BOX_PADDING: [number, number, number, number] = [5.5, 8, 5.5, 20];
/** The fonts the page shows its own text in (the symbols' glyphs are drawn from them). */
export const NAME_FONTS = ['Noto Sans CJK SC', 'Source Han Sans SC', 'PingFang SC', 'Microsoft YaHei'];
/** Images are drawn at twice their size, sharp on dense screens. */
const PIXEL_RATIO = 2;

export interface ParcelName {
	id: string;
	lng: number;
	lat: number;
	index: number | string;
	label: string;
}

/** The names are the source's points; everything else in it is an outline. */
const NAMES: FilterSpecification = ['==', ['geometry-type'], 'Point'];
const OUTLINES: FilterSpecification = ['!=', ['geometry-type'], 'Point'];

/** A parcel's name as a feature of the parcels' source. */
export function nameFeature({ id, lng, lat, index, label }: ParcelName): Feature<Point> {
	return { type: 'Feature', properties: { id, index: String(index), label }, geometry: { type: 'Point', coordinates: [lng, lat] } };
}

/** An image's pixels, straight (not premultiplied) RGBA, as the renderer takes them. */
interface Pixels {
	width: number;
	height: number;
	data: Uint8Array;
}

/**
 * An image of one colour over a transparent ground, `width` x `height` logical
 * pixels, its alpha at each pixel the share of it inside the shape whose signed
 * distance (negative inside, in logical pixels) `distance` gives. The pixels are
 * worked out here rather than drawn on a canvas: reading a canvas back costs a
 * software-rendered page hundreds of milliseconds.
 */
function shape(width: number, height: number, [r, g, b]: number[], distance: (x: number, y: number) => number): Pixels {
	const w = width * PIXEL_RATIO;
	const h = height * PIXEL_RATIO;
	const data = new Uint8Array(w * h * 4);
	for (let y = 0; y < h; y++) {
		for (let x = 0; x < w; x++) {
			const inside = 0.5 - distance((x + 0.5) / PIXEL_RATIO, (y + 0.5) / PIXEL_RATIO) * PIXEL_RATIO;
			const at = (y * w + x) * 4;
			data[at] = r;
			data[at + 1] = g;
			data[at + 2] = b;
			data[at + 3] = Math.round(255 * Math.min(1, Math.max(0, inside)));
		}
	}
	return { width: w, height: h, data };
}

const rgb = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

/** The box: a white rounded square whose middle stretches around the names and whose corners keep their radius. */
function boxImage(): { image: Pixels; options: Partial<StyleImageMetadata> } {
	const side = 2 * BOX_RADIUS + 4;
	const half = side / 2;
	// Distance to a square of `side` with corners rounded by BOX_RADIUS.
	const image = shape(side, side, [255, 255, 255], (x, y) => {
		const dx = Math.max(Math.abs(x - half) - (half - BOX_RADIUS), 0);
		const dy = Math.max(Math.abs(y - half) - (half - BOX_RADIUS), 0);
		const outside = Math.hypot(dx, dy);
		return outside > 0 ? outside - BOX_RADIUS : Math.max(Math.abs(x - half), Math.abs(y - half)) - half;
	});
	const from = BOX_RADIUS * PIXEL_RATIO;
	const to = (side - BOX_RADIUS) * PIXEL_RATIO;
	return { image, options: { pixelRatio: PIXEL_RATIO, stretchX: [[from, to]], stretchY: [[from, to]] } };
}

function discImage(): Pixels {
	const radius = DISC_SIZE / 2;
	return shape(DISC_SIZE, DISC_SIZE, rgb(DISC_COLOR), (x, y) => Math.hypot(x - radius, y - radius) - radius);
}

/**
 * Adds the parcels' sources and layers, above every layer the map has so far;
 * `colour` is the colour expression of the outlines.
 */
export function addParcelSourcesAndLayers(m: MapLibreMap, colour: ExpressionSpecification): void {
	m.addSource(PARCEL_SOURCE, { type: 'geojson', data: collection([]) });
	m.addLayer({ id: FILL_LAYER, type: 'fill', source: PARCEL_SOURCE, filter: OUTLINES, paint: { 'fill-color': colour, 'fill-opacity': 0.3 } });
	m.addLayer({ id: BORDER_LAYER, type: 'line', source: PARCEL_SOURCE, filter: OUTLINES, paint: { 'line-width': 2, 'line-color': colour } });

	const box = boxImage();
	m.addImage(BOX_IMAGE, box.image, box.options);
	m.addImage(DISC_IMAGE, discImage(), { pixelRatio: PIXEL_RATIO });
	// Every parcel shows its name, as every parcel had its badge: names may overlap,
	// a later parcel's over an earlier one's (sorting them by their place on the
	// screen instead costs the page a sort of every name at each placement).
	const overlap = {
		'icon-allow-overlap': true,
		'icon-ignore-placement': true,
		'text-allow-overlap': true,
		'text-ignore-placement': true,
		'symbol-z-order': 'source'
	} as const;
	const text = { 'text-font': NAME_FONTS, 'text-size': TEXT_SIZE, 'text-max-width': 1000 } as const;
	// The box's left edge sits OVERLAP pixels left of the disc's right edge, and the names start its padding further on.
	const namesStart = DISC_SIZE / 2 - OVERLAP + BOX_PADDING[3];
	m.addLayer({
		id: NAME_LABEL_LAYER,
		type: 'symbol',
		source: PARCEL_SOURCE,
		minzoom: NAME_MIN_ZOOM,
		// A parcel without right holders shows its disc alone.
		filter: ['all', NAMES, ['!=', ['get', 'label'], '']] as FilterSpecification,
		layout: {
			...overlap,
			...text,
			'text-field': ['get', 'label'],
			'text-anchor': 'left',
			'text-offset': [namesStart / TEXT_SIZE, 0],
			'icon-image': BOX_IMAGE,
			'icon-text-fit': 'both',
			'icon-text-fit-padding': BOX_PADDING
		},
		paint: { 'text-color': LABEL_COLOR }
	});
	m.addLayer({
		id: NAME_INDEX_LAYER,
		type: 'symbol',
		source: PARCEL_SOURCE,
		minzoom: NAME_MIN_ZOOM,
		filter: NAMES,
		layout: { ...overlap, ...text, 'text-field': ['get', 'index'], 'icon-image': DISC_IMAGE },
		paint: { 'text-color': '#fff' }
	});
}

/** Colours both outline layers by the expression. */
export function colourParcels(m: MapLibreMap, colour: ExpressionSpecification): void {
	m.setPaintProperty(FILL_LAYER, 'fill-color', colour);
	m.setPaintProperty(BORDER_LAYER, 'line-color', colour);
}

/**
 * The parcels' names as the source's points, kept to the names wanted; they go
 * to the renderer with the outlines, at the next write of the parcel set.
 */
export class ParcelNames {
	private features = new Map<string, Feature<Point>>();
	private list: Feature<Point>[] | null = [];

	/** The name features, in the order of the parcels. */
	all(): Feature<Point>[] {
		return (this.list ??= [...this.features.values()]);
	}

	/** Replaces every name. */
	setAll(names: ParcelName[]): void {
		this.features = new Map(names.map((name) => [name.id, nameFeature(name)]));
		this.write();
	}

	/** Puts one parcel's name, in place of the one it had. */
	put(name: ParcelName): void {
		this.features.set(name.id, nameFeature(name));
		this.write();
	}

	remove(id: string): void {
		if (this.features.delete(id)) this.write();
	}

	private write(): void {
		this.list = null;
	}
}

/**
 * What a feature of the parcels' source stands for across reloads: a parcel's
 * outline or its name (both carry the parcel's id).
 */
export function parcelFeatureKey(feature: Feature | null | undefined): string | null {
	const id = parcelIdOf(feature);
	if (id === null) return null;
	return feature!.geometry?.type === 'Point' ? `name:${id}` : `outline:${id}`;
}

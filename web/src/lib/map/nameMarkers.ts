// The parcels' name badges. A project may have thousands of parcels, and every
// marker on the map is a page element that the map moves on every frame, so only
// the parcels in view (with a margin) get one: the badges are looked up in a grid
// of the parcels' positions whenever the view has moved, and the markers of
// parcels that leave the view are kept for those that come into it.
import type { Map as MapLibreMap, Marker } from 'maplibre-gl';

export interface ParcelName {
	id: string;
	lng: number;
	lat: number;
	index: number | string;
	label: string;
}

/** What the badges need of the marker manager: a badge marker, and changing what it shows. */
export interface BadgeMaker {
	addIndexNameMarker(lng: number, lat: number, index: number | string, label: string): Marker;
	setNameBadge(marker: Marker, index: number | string, label: string): void;
	/** The badge leaves the map, kept for reuse. */
	parkNameMarker(marker: Marker): void;
	/** A parked badge goes back on the map. */
	showNameMarker(marker: Marker): void;
}

/** The part of the map the badges read. */
export type BadgeMap = Pick<MapLibreMap, 'getZoom' | 'getBounds' | 'on'>;

export const NAME_MARKER_MIN_ZOOM = 12;
/** Grid cell side in degrees: a view at the smallest zoom with badges spans a handful of cells. */
const CELL = 0.02;
/** Extra view on every side, as a share of its size, so a short pan finds its badges ready. */
const MARGIN = 0.25;
/** Badges put on the map per frame, so a view full of parcels never blocks the page for long. */
export const BADGES_PER_FRAME = 60;
/** While the view moves it is looked at again at most this often. */
const MOVE_INTERVAL_MS = 120;

/** Cells are numbered row by row: a number keys a map faster than a text. */
const ROW = 1 << 16;
const cellKey = (x: number, y: number) => (y + ROW / 2) * ROW + (x + ROW / 2);
const cellOf = (lng: number, lat: number) => cellKey(Math.floor(lng / CELL), Math.floor(lat / CELL));

export class NameBadges {
	private names = new Map<string, ParcelName>();
	private grid = new Map<number, Set<string>>();
	private shown = new Map<string, Marker>();
	private parked: Marker[] = [];
	/** Ids in view still waiting for their badge (put on in later frames). */
	private waiting: string[] = [];
	private frame: number | null = null;
	private lastMoveLook = 0;
	private moveTimer: ReturnType<typeof setTimeout> | null = null;
	private visible: boolean | null = null;

	constructor(
		private readonly map: BadgeMap,
		private readonly maker: BadgeMaker,
		private readonly schedule: (f: () => void) => number = (f) => requestAnimationFrame(f),
		private readonly unschedule: (id: number) => void = (id) => cancelAnimationFrame(id)
	) {
		map.on('moveend', () => this.refresh());
		map.on('zoom', () => {
			// Crossing the zoom rule shows or hides the badges at once.
			if (this.visible !== this.map.getZoom() >= NAME_MARKER_MIN_ZOOM) this.refresh();
		});
		map.on('move', () => this.onMove());
	}

	/** Replaces every parcel name. */
	setAll(names: ParcelName[]): void {
		for (const marker of this.shown.values()) this.park(marker);
		this.shown.clear();
		this.names.clear();
		this.grid.clear();
		for (const name of names) this.add(name);
		this.refresh();
	}

	/** Puts one parcel's name, in place of the one it had; what is in view shows it. */
	put(name: ParcelName): void {
		this.remove(name.id);
		this.add(name);
		this.refresh();
	}

	remove(id: string): void {
		const name = this.names.get(id);
		if (!name) return;
		this.names.delete(id);
		this.grid.get(cellOf(name.lng, name.lat))?.delete(id);
		const marker = this.shown.get(id);
		if (marker) {
			this.park(marker);
			this.shown.delete(id);
		}
	}

	/** The badge shown for the parcel, if it is in view. */
	markerOf(id: string): Marker | undefined {
		return this.shown.get(id);
	}

	get shownCount(): number {
		return this.shown.size;
	}

	/** Looks at the view now: badges leave and come as it needs. */
	refresh(): void {
		const wanted = this.inView();
		for (const [id, marker] of this.shown) {
			if (!wanted.has(id)) {
				this.park(marker);
				this.shown.delete(id);
			}
		}
		this.waiting = [...wanted].filter((id) => !this.shown.has(id));
		this.putOn();
	}

	private add(name: ParcelName): void {
		this.names.set(name.id, name);
		const key = cellOf(name.lng, name.lat);
		let cell = this.grid.get(key);
		if (!cell) this.grid.set(key, (cell = new Set()));
		cell.add(name.id);
	}

	private inView(): Set<string> {
		const wanted = new Set<string>();
		this.visible = this.map.getZoom() >= NAME_MARKER_MIN_ZOOM;
		if (!this.visible || this.names.size === 0) return wanted;
		const b = this.map.getBounds();
		const dx = (b.getEast() - b.getWest()) * MARGIN;
		const dy = (b.getNorth() - b.getSouth()) * MARGIN;
		const west = b.getWest() - dx;
		const east = b.getEast() + dx;
		const south = b.getSouth() - dy;
		const north = b.getNorth() + dy;
		const [x0, x1, y0, y1] = [west, east, south, north].map((v) => Math.floor(v / CELL));
		// A view wider than the parcels' spread reads every parcel once instead of every cell.
		if ((x1 - x0 + 1) * (y1 - y0 + 1) > this.grid.size) {
			for (const name of this.names.values()) {
				if (name.lng >= west && name.lng <= east && name.lat >= south && name.lat <= north) wanted.add(name.id);
			}
			return wanted;
		}
		for (let x = x0; x <= x1; x++) {
			for (let y = y0; y <= y1; y++) {
				const cell = this.grid.get(cellKey(x, y));
				if (!cell) continue;
				for (const id of cell) {
					const name = this.names.get(id)!;
					if (name.lng >= west && name.lng <= east && name.lat >= south && name.lat <= north) wanted.add(id);
				}
			}
		}
		return wanted;
	}

	/** Puts waiting badges on the map, a frame's share at a time. */
	private putOn(): void {
		if (this.frame !== null) {
			this.unschedule(this.frame);
			this.frame = null;
		}
		const batch = this.waiting.splice(0, BADGES_PER_FRAME);
		for (const id of batch) {
			const name = this.names.get(id);
			if (!name || this.shown.has(id)) continue;
			this.shown.set(id, this.badgeFor(name));
		}
		if (this.waiting.length > 0) {
			this.frame = this.schedule(() => {
				this.frame = null;
				this.putOn();
			});
		}
	}

	private badgeFor(name: ParcelName): Marker {
		const marker = this.parked.pop();
		if (!marker) {
			const made = this.maker.addIndexNameMarker(name.lng, name.lat, name.index, name.label);
			made.getElement().dataset.parcelId = name.id;
			return made;
		}
		this.maker.setNameBadge(marker, name.index, name.label);
		marker.setLngLat([name.lng, name.lat]);
		marker.getElement().dataset.parcelId = name.id;
		this.maker.showNameMarker(marker);
		return marker;
	}

	private park(marker: Marker): void {
		this.maker.parkNameMarker(marker);
		this.parked.push(marker);
	}

	/** While the view moves, it is looked at now and then; the end of the move looks again. */
	private onMove(): void {
		if (this.moveTimer !== null) return;
		const wait = Math.max(0, this.lastMoveLook + MOVE_INTERVAL_MS - Date.now());
		this.moveTimer = setTimeout(() => {
			this.moveTimer = null;
			this.lastMoveLook = Date.now();
			this.refresh();
		}, wait);
	}
}

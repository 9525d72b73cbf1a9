// Picking a place on the map (a project's location): each click moves the
// marker and asks for the address there; the place confirmed is the one the
// marker shows, with that click's address.
import type { Marker } from 'maplibre-gl';
import { Latest } from './parcels';
import { SKETCH_MARKER_RADIUS } from './sketch';

export type PickedPoint = { lngLat: [number, number]; geoData: unknown };

export const NO_PICK_TEXT = '请先选取位置';
const PICK_COLOUR = '#FF0000';

export interface LocationPickHost {
	markers(): {
		addCircleMarker(lng: number, lat: number, radius?: number, colour?: string): Marker;
		removeMarker(marker: Marker): void;
	} | null;
	/** The address lookup of a place. */
	geo(lat: number, lng: number): Promise<unknown>;
	toastError(message: string): void;
	confirmed(point: PickedPoint): void;
}

export class LocationPick {
	private marker: Marker | null = null;
	private point: PickedPoint | null = null;
	/** The newest click's address lookup while it is under way. */
	private lookup: Promise<void> | null = null;
	private readonly lookups = new Latest();

	constructor(private readonly host: LocationPickHost) {}

	pick([lng, lat]: [number, number]): void {
		const markers = this.host.markers();
		if (this.marker) markers?.removeMarker(this.marker);
		this.marker = markers?.addCircleMarker(lng, lat, SKETCH_MARKER_RADIUS, PICK_COLOUR) ?? null;
		this.marker?.getElement().setAttribute('data-testid', 'pick-marker');
		// The point confirmed must be the one the marker shows: the earlier pick
		// is gone with the new click, and an answer for an earlier click that
		// arrives late is dropped.
		this.point = null;
		const isNewest = this.lookups.start();
		const lookup: Promise<void> = this.host.geo(lat, lng).then(
			(geoData: unknown) => {
				if (isNewest()) this.point = { lngLat: [lng, lat], geoData };
			},
			(err: unknown) => {
				this.host.toastError(err instanceof Error ? err.message : String(err));
			}
		);
		this.lookup = lookup;
		lookup.finally(() => {
			if (this.lookup === lookup) this.lookup = null;
		});
	}

	async confirm(): Promise<void> {
		// A confirmation while the newest click's answer is on its way waits for it.
		while (this.lookup) await this.lookup;
		if (this.point) this.host.confirmed(this.point);
		else this.host.toastError(NO_PICK_TEXT);
	}
}

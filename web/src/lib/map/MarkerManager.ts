// The markers of one map: sketch circles, images (the project pin) and numbered
// name markers. The map draws its parcels' names itself (parcelLayers.ts): a
// page element per parcel is moved by the page on every frame of a pan.
import { Marker, type Map as MapLibreMap, type MarkerOptions } from 'maplibre-gl';

export type MarkerClickCallback = (marker: Marker) => void;
export type MarkerDragCallback = (type: 'dragstart' | 'drag' | 'dragend', marker: Marker) => void;

export function createCircleImage(radius: number, colour: string): string {
	const canvas = document.createElement('canvas');
	canvas.width = canvas.height = radius * 2;
	const ctx = canvas.getContext('2d');
	if (ctx) {
		ctx.fillStyle = colour;
		ctx.beginPath();
		ctx.arc(radius, radius, radius, 0, Math.PI * 2);
		ctx.fill();
	}
	return canvas.toDataURL();
}

function imageElement(url: string, width: number, height: number): HTMLElement {
	const el = document.createElement('div');
	el.style.width = `${width}px`;
	el.style.height = `${height}px`;
	el.style.backgroundImage = `url("${url}")`;
	el.style.backgroundSize = '100% 100%';
	return el;
}

export class MarkerManager {
	markers: Marker[] = [];
	drawMarkers: Marker[] = [];
	nameMarkers: Marker[] = [];
	private onClick: MarkerClickCallback | null = null;
	private onDrag: MarkerDragCallback | null = null;

	constructor(private readonly map: MapLibreMap) {}

	createCircleImage = createCircleImage;

	addCircleMarker(
		lng: number,
		lat: number,
		radius = 10,
		colour = '#FF0000',
		options: MarkerOptions = {}
	): Marker {
		const marker = this.addWithCallbacks(lng, lat, imageElement(createCircleImage(radius, colour), radius * 2, radius * 2), options);
		this.drawMarkers.push(marker);
		return marker;
	}

	addImageMarker(lng: number, lat: number, url: string, width = 36, height = 36, options: MarkerOptions = {}): Marker {
		return this.addWithCallbacks(lng, lat, imageElement(url, width, height), options);
	}

	addIndexNameMarker(lng: number, lat: number, index: number | string, label: string, options: MarkerOptions = {}): Marker {
		const row = document.createElement('div');
		row.className = 'parcel-name-marker';
		row.style.cssText = 'display:flex;flex-direction:row;align-items:center;pointer-events:none;';
		const disc = document.createElement('div');
		disc.className = 'parcel-name-marker-index';
		disc.style.cssText =
			'position:relative;z-index:1;width:28px;height:28px;border-radius:50%;background:#01A463;color:#fff;' +
			'font-size:14px;line-height:28px;text-align:center;margin-right:-10px;flex:none;';
		// Text content only: labels come from stored records.
		disc.textContent = String(index);
		const box = document.createElement('div');
		box.className = 'parcel-name-marker-label';
		box.style.cssText =
			'background:#fff;border-radius:6px;padding:5.5px 8px 5.5px 20px;font-size:14px;line-height:17px;color:#0C1124;white-space:nowrap;';
		box.textContent = label;
		row.append(disc, box);
		const marker = new Marker({ ...options, element: row }).setLngLat([lng, lat]).addTo(this.map);
		this.markers.push(marker);
		this.nameMarkers.push(marker);
		return marker;
	}

	updateMarkerColor(marker: Marker, colour: string): void {
		if (!this.markers.includes(marker)) return;
		const el = marker.getElement();
		el.style.width = el.style.height = '10px';
		el.style.backgroundImage = `url("${createCircleImage(5, colour)}")`;
	}

	removeMarker(marker: Marker): void {
		marker.remove();
		const drop = (list: Marker[]) => {
			const i = list.indexOf(marker);
			if (i >= 0) list.splice(i, 1);
		};
		drop(this.markers);
		drop(this.drawMarkers);
		drop(this.nameMarkers);
	}

	removeMarkers(list: Marker[]): void {
		for (const marker of [...list]) this.removeMarker(marker);
	}

	clearDrawMarkers(): void {
		for (const marker of this.drawMarkers) marker.remove();
		this.markers = this.markers.filter((m) => !this.drawMarkers.includes(m));
		this.drawMarkers = [];
	}

	clearMarkers(): void {
		for (const marker of this.markers) marker.remove();
		this.markers = [];
	}

	getAllMarkers(): Marker[] {
		return this.markers;
	}

	getAllDrawMarkers(): Marker[] {
		return this.drawMarkers;
	}

	registerClickCallback(callback: MarkerClickCallback): void {
		this.onClick = callback;
	}

	registerGlobalDragCallback(callback: MarkerDragCallback): void {
		this.onDrag = callback;
	}

	private addWithCallbacks(lng: number, lat: number, element: HTMLElement, options: MarkerOptions): Marker {
		const marker = new Marker({ ...options, element }).setLngLat([lng, lat]).addTo(this.map);
		element.addEventListener('click', (e) => {
			// A marker click is not a map click.
			e.stopPropagation();
			this.onClick?.(marker);
		});
		for (const type of ['dragstart', 'drag', 'dragend'] as const) {
			marker.on(type, () => this.onDrag?.(type, marker));
		}
		this.markers.push(marker);
		return marker;
	}
}

import { describe, expect, it, vi } from 'vitest';
import type { Marker } from 'maplibre-gl';
import { BADGES_PER_FRAME, NameBadges, type BadgeMap, type ParcelName } from './nameMarkers';

type View = { zoom: number; west: number; south: number; east: number; north: number };

/** A map that reports the view the test sets, a badge maker that counts what it makes, and frames run by hand. */
function setUp(view: View) {
	const handlers = new Map<string, (() => void)[]>();
	const map = {
		getZoom: () => view.zoom,
		getBounds: () => ({ getWest: () => view.west, getEast: () => view.east, getSouth: () => view.south, getNorth: () => view.north }),
		on: (type: string, f: () => void) => handlers.set(type, [...(handlers.get(type) ?? []), f])
	} as unknown as BadgeMap;
	const onMap = new Set<Marker>();
	const shows = new Map<Marker, string>();
	const fakeMarker = () => {
		const element = { dataset: {} as Record<string, string> };
		const m = { getElement: () => element, setLngLat: () => m } as unknown as Marker;
		return m;
	};
	const maker = {
		addIndexNameMarker: vi.fn((_lng: number, _lat: number, index: number | string, label: string) => {
			const m = fakeMarker();
			onMap.add(m);
			shows.set(m, `${index} ${label}`);
			return m;
		}),
		setNameBadge: (m: Marker, index: number | string, label: string) => shows.set(m, `${index} ${label}`),
		parkNameMarker: (m: Marker) => onMap.delete(m),
		showNameMarker: (m: Marker) => onMap.add(m)
	};
	const frames: (() => void)[] = [];
	const badges = new NameBadges(map, maker, (f) => frames.push(f), () => frames.splice(0));
	const runFrames = () => {
		while (frames.length) frames.shift()!();
	};
	const fire = (type: string) => handlers.get(type)?.forEach((f) => f());
	const shown = () => [...onMap].map((m) => shows.get(m)).sort();
	return { badges, maker, runFrames, fire, shown, onMap };
}

/** Parcels every 0.01 degrees on a 30 x 30 grid from (100, 30). */
const grid = (): ParcelName[] =>
	Array.from({ length: 900 }, (_, i) => ({ id: `p${i}`, lng: 100 + (i % 30) * 0.01, lat: 30 + Math.floor(i / 30) * 0.01, index: i + 1, label: `n${i}` }));

describe('name badges', () => {
	it('are on the map only for parcels in view (with a margin), a frame\'s share at a time', () => {
		const view = { zoom: 13, west: 100.095, east: 100.135, south: 30.095, north: 30.135 };
		const { badges, runFrames, shown } = setUp(view);
		badges.setAll(grid());
		// In view 100.10 .. 100.13 (4 columns and rows); the margin of a quarter adds 0.01 each side.
		const expected = grid()
			.filter((p) => p.lng >= 100.085 && p.lng <= 100.145 && p.lat >= 30.085 && p.lat <= 30.145)
			.map((p) => `${p.index} ${p.label}`)
			.sort();
		expect(expected).toHaveLength(36);
		expect(shown().length).toBeLessThanOrEqual(BADGES_PER_FRAME);
		runFrames();
		expect(shown()).toEqual(expected);
	});

	it('follow the zoom rule at once and reuse their markers as the view moves', () => {
		const view = { zoom: 11.9, west: 100, east: 100.02, south: 30, north: 30.02 };
		const { badges, maker, runFrames, fire, shown } = setUp(view);
		badges.setAll(grid());
		runFrames();
		expect(shown()).toEqual([]);
		view.zoom = 12;
		fire('zoom');
		runFrames();
		const first = shown();
		expect(first.length).toBeGreaterThan(0);
		const made = maker.addIndexNameMarker.mock.calls.length;
		// The view moves to an equal-sized patch elsewhere: the same markers show other parcels.
		Object.assign(view, { west: 100.2, east: 100.22, south: 30.2, north: 30.22 });
		fire('moveend');
		runFrames();
		expect(shown()).toHaveLength(first.length);
		expect(shown()).not.toEqual(first);
		expect(maker.addIndexNameMarker.mock.calls.length).toBe(made);
		view.zoom = 11;
		fire('zoom');
		expect(shown()).toEqual([]);
	});

	it('lose the badge of a removed parcel, in view or not', () => {
		const view = { zoom: 13, west: 99.995, east: 100.005, south: 29.995, north: 30.005 };
		const { badges, runFrames, shown, fire } = setUp(view);
		badges.setAll(grid());
		runFrames();
		expect(shown()).toEqual(['1 n0']);
		badges.remove('p0');
		badges.remove('p899');
		expect(shown()).toEqual([]);
		Object.assign(view, { west: 100.285, east: 100.295, south: 30.285, north: 30.295 });
		fire('moveend');
		runFrames();
		expect(shown()).toEqual([]);
	});
});

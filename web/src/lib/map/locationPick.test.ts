import { describe, expect, it, vi } from 'vitest';
import type { Marker } from 'maplibre-gl';
import { LocationPick, NO_PICK_TEXT } from './locationPick';

function setUp() {
	const shown: [number, number][] = [];
	const markers = {
		addCircleMarker: vi.fn((lng: number, lat: number) => {
			shown.push([lng, lat]);
			const el = document.createElement('div');
			return { at: [lng, lat], getElement: () => el } as unknown as Marker;
		}),
		removeMarker: vi.fn(() => shown.shift())
	};
	const answers: { lat: number; lng: number; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
	const host = {
		markers: () => markers,
		geo: (lat: number, lng: number) => new Promise((resolve, reject) => answers.push({ lat, lng, resolve, reject })),
		toastError: vi.fn(),
		confirmed: vi.fn()
	};
	return { pick: new LocationPick(host), host, shown, answers };
}

describe('picking a place', () => {
	it('one marker shows the newest click, and its answer is the one confirmed even when an earlier one comes later', async () => {
		const s = setUp();
		s.pick.pick([118, 26]);
		s.pick.pick([119, 27]);
		expect(s.shown).toEqual([[119, 27]]);
		s.answers[1].resolve('newer');
		s.answers[0].resolve('older');
		await s.pick.confirm();
		expect(s.host.confirmed).toHaveBeenCalledWith({ lngLat: [119, 27], geoData: 'newer' });
	});

	it('a confirmation while the answer is on its way waits for it', async () => {
		const s = setUp();
		s.pick.pick([118, 26]);
		const confirming = s.pick.confirm();
		await Promise.resolve();
		expect(s.host.confirmed).not.toHaveBeenCalled();
		s.answers[0].resolve('place');
		await confirming;
		expect(s.host.confirmed).toHaveBeenCalledWith({ lngLat: [118, 26], geoData: 'place' });
	});

	it.each([
		['nothing was picked', () => {}, [NO_PICK_TEXT]],
		['the lookup failed', (s: ReturnType<typeof setUp>) => (s.pick.pick([118, 26]), s.answers[0].reject(new Error('查询地址失败'))), ['查询地址失败', NO_PICK_TEXT]]
	] as const)('confirms nothing when %s', async (_, act, errors) => {
		const s = setUp();
		act(s);
		await s.pick.confirm();
		expect(s.host.confirmed).not.toHaveBeenCalled();
		expect(s.host.toastError.mock.calls.map(([m]) => m)).toEqual(errors);
	});
});

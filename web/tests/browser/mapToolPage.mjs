// The map with its editing toolbar on the test-only page, seeded with outlines,
// and the user's input on it: mouse clicks, moves and drags, and fingers on a
// touch screen. Shared by the browser tests of the polygon tools.
import { after, before } from 'node:test';
import { booleanPointInPolygon, intersect, area, featureCollection } from '@turf/turf';
import { events, mount, startMapSite, waitForMapIdle } from './mapTestKit.mjs';
import { attachHost, startGeometryServer } from './mapGeometryHost.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

export const CENTRE = [105.03, 32.37];
export const D = 0.003; // half the side of a seeded square (mapTestKit's square)
/** A position in units of D from the centre. */
export const at = (lng, lat) => [CENTRE[0] + lng * D, CENTRE[1] + lat * D];

export const inside = (point, outline) => booleanPointInPolygon(point, outline);
export const overlapArea = (a, b) => {
	const both = intersect(featureCollection([a, b]));
	return both ? area(both) : 0;
};

/**
 * Starts the site and the geometry server around a test file's tests; returns
 * `open(projectId, outlines, options)`, openToolMap on them.
 */
export function toolMapSite() {
	let site, geometry;
	before(async () => {
		[site, geometry] = await Promise.all([startMapSite(), startGeometryServer()]);
	});
	after(async () => {
		await Promise.all([geometry?.stop(), site?.close()]);
	});
	return (projectId, outlines, options) => openToolMap(site, geometry, projectId, outlines, options);
}

/**
 * Opens the map on a project with the given seeded outlines, the user u1
 * leading it. `extraProps(ids)` adds component properties; `touch` gives the
 * page a touch screen.
 */
export async function openToolMap(site, geometry, projectId, outlines, { extraProps = () => ({}), touch = false } = {}) {
	let host;
	const opened = await site.openPage({ touch, prepare: async (page) => (host = await attachHost(page, geometry)) });
	const { page } = opened;
	await page.evaluate(() => window.__harness.setUser('u1'));
	const ids = await page.evaluate(
		({ projectId, outlines }) => window.__harness.seed(projectId, outlines.map((polygon) => ({ polygon }))),
		{ projectId, outlines }
	);
	await mount(page, { projectInfo: { _id: projectId, lngLat: CENTRE, plUid: 'u1' }, showGisActionToolbar: true, ...extraProps(ids) });
	await waitForMapIdle(page);
	await page.evaluate(() => window.__map.getParcelData());
	// The project pin stands on the seeded outlines' centre; whether a click
	// there meets its bottom edge depends on sub-pixel rounding at the zoom the
	// map has flown to. The tools' input goes to the map beneath it.
	await page.addStyleTag({ content: '[data-testid="project-pin"] { pointer-events: none; }' });
	const box = await page.locator('.maplibregl-canvas').boundingBox();

	const screen = async (lngLat) => {
		const p = await page.evaluate((ll) => window.__maplibre.project(ll), lngLat);
		return { x: box.x + p.x, y: box.y + p.y };
	};
	let cdp = null;
	/** One touch event of a single finger, as the screen sends it. */
	const touchEvent = async (type, point) => {
		cdp ??= page.context().newCDPSession(page);
		await (await cdp).send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x: point.x, y: point.y }] });
	};
	/**
	 * Touch events sent together without waiting for each one's answer, so a
	 * busy machine cannot put a long press's time between them.
	 */
	const touches = (events) => Promise.all(events.map(([type, point]) => touchEvent(type, point)));
	return {
		...opened,
		host,
		ids,
		at,
		screen,
		async click(lngLat, options) {
			const p = await screen(lngLat);
			await page.mouse.click(p.x, p.y, options);
		},
		async move(lngLat) {
			const p = await screen(lngLat);
			await page.mouse.move(p.x, p.y);
		},
		/** Presses the marker and moves it by (dx, dy) pixels in a few steps. */
		async drag(selector, dx, dy) {
			const b = await page.locator(selector).boundingBox();
			const x = b.x + b.width / 2;
			const y = b.y + b.height / 2;
			await page.mouse.move(x, y);
			await page.mouse.down();
			for (let i = 1; i <= 5; i++) await page.mouse.move(x + (dx * i) / 5, y + (dy * i) / 5);
			await page.mouse.up();
		},
		/** A tap whose touches are sent together: a finger held between them as long as a long press would finish the sketch. */
		async tap(lngLat) {
			const p = await screen(lngLat);
			await touches([
				['touchStart', p],
				['touchEnd', p]
			]);
		},
		async touchStart(lngLat) {
			await touchEvent('touchStart', await screen(lngLat));
		},
		async touchMove(lngLat) {
			await touchEvent('touchMove', await screen(lngLat));
		},
		touchEnd: () => touchEvent('touchEnd'),
		/** One touch event at a screen point worked out beforehand, so nothing waits on the page in between. */
		touchAt: (type, point) => touchEvent(type, point),
		touchesAt: touches,
		tool: (label) => page.getByRole('button', { name: label, exact: true }).click(),
		select: (id) => page.evaluate((id) => window.__map.setSelectedParcel(id, { inMap: true }), id),
		/**
		 * The features a map source shows, once it has taken in the latest change (the
		 * renderer's worker answers later); of the parcels' source the outlines (not the
		 * names' points), in the order they were handed over.
		 */
		async shown(source) {
			return page.evaluate(async (id) => {
				const s = window.__maplibre.getSource(id);
				while (!s.loaded()) await new Promise((resolve) => setTimeout(resolve, 20));
				const { features } = s.serialize().data;
				return id === 'polygons' ? features.filter((f) => f.geometry.type !== 'Point').sort((a, b) => a.id - b.id) : features;
			}, source);
		},
		geometryCalls: () => host.calls.filter((c) => !c.cmd.startsWith('plugin:')).map((c) => c.cmd),
		/**
		 * Waits for the count-th report, then for the camera to come to rest: a
		 * new outline flies the map to it, and input computed from positions
		 * mid-flight lands elsewhere.
		 */
		async nextPolygonEvent(count) {
			await page.waitForFunction((n) => window.__mapEvents.filter((e) => e.type === 'polygonEvent').length >= n, count);
			await page.waitForFunction(() => !window.__maplibre.isMoving());
			return (await events(page, 'polygonEvent'))[count - 1].detail;
		}
	};
}

/** Freehand with the mouse: a first click, pointer samples more than the sampling interval apart, a right click. */
/** Waits until the sketch shows at least `count` sampled lines (a missing one fails the caller's count). */
export function waitForSketchLines(page, count) {
	return page
		.waitForFunction((n) => window.__maplibre.getSource('aux-lines').serialize().data.features.length >= n, count, { timeout: HANG_MS })
		.catch(() => undefined);
}

export async function freehand(map, points) {
	await map.click(points[0]);
	// Each move waits for the sampling interval and then for its line, so a busy
	// machine cannot merge two moves into one sample.
	for (const [i, p] of points.slice(1).entries()) {
		await map.page.waitForTimeout(130);
		await map.move(p);
		await waitForSketchLines(map.page, i + 1);
	}
	await map.click(points[points.length - 1], { button: 'right' });
}

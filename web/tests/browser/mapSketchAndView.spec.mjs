// Browser tests of drawing as desktop users expect it (the sketch through undo
// and redo, Backspace and Esc, the hint on how to finish) and of the map
// keeping the user's place clear of its own controls. Run from web/:
//   node --test tests/browser/mapSketchAndView.spec.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { square } from './mapTestKit.mjs';
import { CENTRE, D, toolMapSite } from './mapToolPage.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const open = toolMapSite();
const SKETCH_MARKER = '.maplibregl-marker:not([data-testid]):not(.parcel-name-marker)';

/** The sketch as the map shows it: its vertex markers and its lines. */
async function sketchShown(map) {
	return {
		markers: await map.page.locator(SKETCH_MARKER).count(),
		lines: (await map.shown('aux-lines')).length
	};
}

/** Clicks a vertex and waits until the sketch shows it, so a busy machine cannot run clicks together. */
async function clickVertex(map, p) {
	const before = await map.page.locator(SKETCH_MARKER).count();
	await map.click(p);
	await map.page.waitForFunction(([selector, n]) => document.querySelectorAll(selector).length > n, [SKETCH_MARKER, before]);
}

async function waitForSketch(map, expected) {
	const until = Date.now() + HANG_MS;
	let shown;
	while (Date.now() < until) {
		shown = await sketchShown(map);
		if (shown.markers === expected.markers && shown.lines === expected.lines) return shown;
		await map.page.waitForTimeout(50);
	}
	return shown;
}

describe('drawing', () => {
	// Four corners east of the seeded parcel, clear of its vertices (no snapping).
	const corners = [
		[CENTRE[0] + 3 * D, CENTRE[1] - D],
		[CENTRE[0] + 5 * D, CENTRE[1] - D],
		[CENTRE[0] + 5 * D, CENTRE[1] + D],
		[CENTRE[0] + 3 * D, CENTRE[1] + D]
	];

	test('undo and redo while drawing keep a marker on every vertex of the sketch, and the sketch finishes as shown', async () => {
		const map = await open('project_draw_undo', [square(...CENTRE)]);
		await map.tool('绘制');
		for (const p of corners) await clickVertex(map, p);
		assert.deepEqual(await sketchShown(map), { markers: 4, lines: 3 });

		await map.tool('后退');
		assert.deepEqual(await waitForSketch(map, { markers: 3, lines: 2 }), { markers: 3, lines: 2 });
		await map.tool('后退');
		assert.deepEqual(await waitForSketch(map, { markers: 2, lines: 1 }), { markers: 2, lines: 1 });
		await map.tool('前进');
		assert.deepEqual(await waitForSketch(map, { markers: 3, lines: 2 }), { markers: 3, lines: 2 });

		// The fourth corner again, by the finishing right click: the outline has the four corners.
		await map.click(corners[3], { button: 'right' });
		const drawn = await map.nextPolygonEvent(1);
		assert.equal(drawn.geometry.coordinates[0].length, 5);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('Backspace takes the last vertex back, but not while typing; Esc closes a question over the map first, then ends the tool; the hint says how to finish', async () => {
		// A shapefile of an outline 100 km from the project: importing it asks first.
		const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'map-keys-'));
		const far = path.join(dir, 'far.shp');
		fs.writeFileSync(path.join(dir, 'far.geojson'), JSON.stringify({ type: 'FeatureCollection', features: [square(CENTRE[0] + 1, CENTRE[1])] }));
		execFileSync('ogr2ogr', ['-f', 'ESRI Shapefile', far, path.join(dir, 'far.geojson'), '-a_srs', 'EPSG:4326']);
		const map = await open('project_draw_keys', [square(...CENTRE)]);
		const hint = map.page.locator('.tool-hint');
		assert.equal(await hint.count(), 0, 'no hint without a tool');
		await map.tool('绘制');
		assert.match(await hint.textContent(), /右键单击完成绘制/);
		for (const p of corners.slice(0, 3)) await clickVertex(map, p);

		await map.page.keyboard.press('Backspace');
		assert.deepEqual(await waitForSketch(map, { markers: 2, lines: 1 }), { markers: 2, lines: 1 });

		// A text field of the page beside the map keeps its own Backspace.
		await map.page.evaluate(() => {
			const field = document.createElement('input');
			field.id = 'beside';
			field.value = '林地';
			document.body.append(field);
		});
		await map.page.locator('#beside').focus();
		await map.page.keyboard.press('End');
		await map.page.keyboard.press('Backspace');
		assert.equal(await map.page.locator('#beside').inputValue(), '林');
		await map.page.waitForTimeout(200);
		assert.deepEqual(await sketchShown(map), { markers: 2, lines: 1 });

		// A question over the map takes the first Esc; the drawing stays as it was.
		await map.page.locator('#beside').blur();
		await clickVertex(map, corners[2]);
		map.host.dialogAnswer = far;
		await map.page.getByRole('button', { name: '导入', exact: true }).click();
		await map.page.getByRole('alertdialog').waitFor();
		await map.page.keyboard.press('Escape');
		await map.page.getByRole('alertdialog').waitFor({ state: 'detached' });
		assert.deepEqual(await waitForSketch(map, { markers: 3, lines: 2 }), { markers: 3, lines: 2 });
		assert.equal(await map.page.locator('.gis-toolbar button.active').textContent(), '绘制');

		await map.page.keyboard.press('Escape');
		assert.deepEqual(await waitForSketch(map, { markers: 0, lines: 0 }), { markers: 0, lines: 0 });
		assert.equal(await map.page.locator('.gis-toolbar button.active').count(), 0, 'no tool is on');
		assert.equal(await hint.count(), 0);
		// Without a tool a right click finishes nothing.
		await map.click(corners[3], { button: 'right' });
		await map.page.waitForTimeout(300);
		assert.deepEqual(map.geometryCalls(), ['read_shp']);
		assert.equal((await map.shown('polygons')).length, 1, 'the far outline was not taken');
		assert.deepEqual(map.errors, []);
		await map.close();
		fs.rmSync(dir, { recursive: true, force: true });
	});
});

/** The screen boxes of the map's controls and of a parcel's outline, relative to the map. */
async function layout(map, outline) {
	return map.page.evaluate((ring) => {
		const m = window.__maplibre;
		const own = m.getContainer().getBoundingClientRect();
		const controls = [...document.querySelectorAll('[data-map-control]')].map((c) => {
			const r = c.getBoundingClientRect();
			return { left: r.left - own.left, top: r.top - own.top, right: r.right - own.left, bottom: r.bottom - own.top };
		});
		const points = ring.map((p) => m.project(p));
		const xs = points.map((p) => p.x);
		const ys = points.map((p) => p.y);
		return {
			width: own.width,
			height: own.height,
			zoom: m.getZoom(),
			centre: m.getCenter().toArray(),
			parcel: { left: Math.min(...xs), right: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys) },
			controls
		};
	}, outline.geometry.coordinates[0]);
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

async function settle(map) {
	await map.page.waitForTimeout(100);
	await map.page.waitForFunction(() => !window.__maplibre.isMoving());
}

describe("the user's place", () => {
	// The map beside the project home's panel in a 1000 x 650 window.
	const HOME_MAP = '#app { width: 560px !important; height: 580px !important; }';
	const withControls = () => ({ showControlToolbar: true, showMapInfoToolbar: true });

	test('a parcel chosen in the list is shown whole and clear of the controls, and the view stays while it can be seen', async () => {
		// A parcel about 1.3 km across, and a second one 4 km east of it.
		const near = square(CENTRE[0], CENTRE[1], 0.006);
		const east = square(CENTRE[0] + 0.04, CENTRE[1], 0.006);
		const map = await open('project_view_select', [near, east], { extraProps: withControls });
		await map.page.addStyleTag({ content: HOME_MAP });
		await map.page.waitForFunction(() => window.__maplibre.getContainer().getBoundingClientRect().width === 560);

		// The user looks closely at the first parcel, then chooses the second in the list.
		await map.page.evaluate((c) => window.__maplibre.jumpTo({ center: c, zoom: 18.7 }), CENTRE);
		await settle(map);
		await map.page.evaluate((id) => window.__map.setSelectedParcel(id), map.ids[1]);
		await settle(map);
		const shown = await layout(map, east);
		assert.ok(shown.zoom < 18.7 && shown.zoom >= 13, `zoom ${shown.zoom}`);
		assert.ok(shown.parcel.left >= 0 && shown.parcel.right <= shown.width && shown.parcel.top >= 0 && shown.parcel.bottom <= shown.height, JSON.stringify(shown));
		for (const control of shown.controls) assert.ok(!overlaps(shown.parcel, control), `${JSON.stringify(shown.parcel)} under ${JSON.stringify(control)}`);

		// Choosing it again, or after a small pan that leaves it in view, keeps the view.
		await map.page.evaluate(() => window.__maplibre.panBy([-40, 20], { animate: false }));
		await settle(map);
		const before = await layout(map, east);
		await map.page.evaluate((id) => window.__map.setSelectedParcel(id), map.ids[1]);
		await settle(map);
		const after = await layout(map, east);
		assert.deepEqual([after.zoom, after.centre], [before.zoom, before.centre]);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('a finished drawing keeps the view instead of fitting every parcel of the project', async () => {
		// A parcel near the drawing and one 40 km away.
		const far = square(CENTRE[0] + 0.4, CENTRE[1], 0.006);
		const map = await open('project_view_draw', [square(...CENTRE), far], { extraProps: withControls });
		await map.page.evaluate((c) => window.__maplibre.jumpTo({ center: c, zoom: 14 }), CENTRE);
		await settle(map);
		const before = await layout(map, far);
		await map.tool('绘制');
		for (const p of [map.at(2, -1), map.at(4, -1), map.at(4, 1)]) await clickVertex(map, p);
		await map.click(map.at(2, 1), { button: 'right' });
		await map.nextPolygonEvent(1);
		await settle(map);
		const after = await layout(map, far);
		assert.deepEqual([after.zoom, after.centre], [before.zoom, before.centre]);
		assert.deepEqual(map.errors, []);
		await map.close();
	});
});

// Browser tests of the map's polygon tools and vertex editing. The host bridge
// is a stand-in whose geometry commands are answered by the real native library
// through the test-only geometry server. Run from web/:
//   node --test tests/browser/mapTools.spec.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { drawnNames, events, square } from './mapTestKit.mjs';
import { CENTRE, D, freehand, inside, overlapArea, toolMapSite } from './mapToolPage.mjs';

const open = toolMapSite();
const SKETCH_MARKER = '.maplibregl-marker:not([data-testid]):not(.parcel-name-marker)';
const openMap = (projectId, outlines, extraProps) => open(projectId, outlines, { extraProps });

describe('map polygon tools against the native geometry library', () => {
	test('a drawn outline overlapping a neighbour is stored without the overlap', async () => {
		const neighbour = square(...CENTRE);
		const map = await openMap('project_draw', [neighbour]);
		await map.tool('绘制');
		// A square over the right half of the neighbour and beyond it.
		await map.click(map.at(0, -0.5));
		await map.click(map.at(2, -0.5));
		await map.click(map.at(2, 0.5));
		await map.click(map.at(0, 0.5), { button: 'right' });
		const drawn = await map.nextPolygonEvent(1);

		assert.equal(drawn.geometry.type, 'Polygon');
		assert.ok(overlapArea(drawn, neighbour) < 1, `overlap of ${overlapArea(drawn, neighbour)} m²`);
		assert.ok(inside(map.at(1.5, 0), drawn), 'keeps its own part');
		const repair = map.host.calls.find((c) => c.cmd === 'check_and_fix_overlapped');
		assert.equal(repair.args.bFix, true);
		assert.equal(repair.args.dFixAreaThreshold, -1);
		assert.deepEqual(map.host.calls.filter((c) => !c.cmd.startsWith('plugin:')).map((c) => c.cmd), ['is_valid', 'check_and_fix_overlapped']);
		assert.equal(await map.page.getByRole('button', { name: '绘制', exact: true }).isDisabled(), true, 'one outline per parcel');
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('trim cuts the sketch out keeping the parcel ids; undo restores and reports the outline', async () => {
		const original = square(...CENTRE);
		const map = await openMap('project_trim', [original]);
		await map.select(map.ids[0]);
		await map.tool('裁剪');
		// A shape over the top-right corner.
		await freehand(map, [map.at(0.5, 0.5), map.at(1.5, 0.5), map.at(1.5, 1.5), map.at(0.5, 1.5)]);
		const trimmed = await map.nextPolygonEvent(1);
		assert.equal(trimmed.properties.id, map.ids[0]);
		assert.equal(trimmed.properties.jUid, 'u1');
		assert.ok(!inside(map.at(0.8, 0.8), trimmed), 'the corner is cut off');
		assert.ok(inside(map.at(-0.5, -0.5), trimmed), 'the rest stays');

		await map.tool('后退');
		const restored = await map.nextPolygonEvent(2);
		assert.equal(restored.properties.id, map.ids[0]);
		assert.deepEqual(restored.geometry, original.geometry);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('a failing host answer leaves the outline in place and shows the error', async () => {
		const map = await openMap('project_fail', [square(...CENTRE)]);
		await map.select(map.ids[0]);
		map.host.failNext.set('difference', { code: 'geometry_failed', message: '图形无法处理：TopologyException' });
		await map.tool('裁剪');
		await freehand(map, [map.at(0.5, 0.5), map.at(1.5, 0.5), map.at(1.5, 1.5), map.at(0.5, 1.5)]);
		await map.page.getByText('几何计算失败：图形无法处理：TopologyException').waitFor();
		assert.equal((await events(map.page, 'polygonEvent')).length, 0);
		// The outline is back in the parcel set: a plain click selects it (the first selection was the test's).
		await map.click(map.at(0, 0));
		await map.page.waitForFunction(() => window.__mapEvents.filter((e) => e.type === 'setSelectedItem').length === 2);
		assert.deepEqual((await events(map.page, 'setSelectedItem')).map((e) => e.detail), [map.ids[0], map.ids[0]]);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('an answer that arrives after an undo is not applied', async () => {
		const original = square(...CENTRE);
		const map = await openMap('project_late', [original]);
		await map.select(map.ids[0]);
		map.host.hold.add('difference');
		await map.tool('裁剪');
		await freehand(map, [map.at(0.5, 0.5), map.at(1.5, 0.5), map.at(1.5, 1.5), map.at(0.5, 1.5)]);
		while (map.host.held.length === 0) await map.page.waitForTimeout(20);
		await map.tool('后退');
		const restored = await map.nextPolygonEvent(1);
		assert.equal(restored.properties.id, map.ids[0], 'undo reports the selected parcel\'s outline as it restored it');
		assert.deepEqual(restored.geometry, original.geometry);
		map.host.held.shift().release();
		await map.page.waitForTimeout(500); // let the late answer reach the page
		assert.equal((await events(map.page, 'polygonEvent')).length, 1, 'the late trim is not reported');
		await map.click(map.at(0.8, 0.8)); // inside the corner the trim would have cut off
		await map.page.waitForFunction(() => window.__mapEvents.filter((e) => e.type === 'setSelectedItem').length === 2);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('a parcel reload while a trim answer is pending applies it to the reloaded outline', async () => {
		const map = await openMap('project_reload', [square(...CENTRE)]);
		await map.select(map.ids[0]);
		map.host.hold.add('difference');
		await map.tool('裁剪');
		await freehand(map, [map.at(0.5, 0.5), map.at(1.5, 0.5), map.at(1.5, 1.5), map.at(0.5, 1.5)]);
		while (map.host.held.length === 0) await map.page.waitForTimeout(20);
		await map.page.evaluate(() => window.__map.getParcelData());
		map.host.held.shift().release();
		const trimmed = await map.nextPolygonEvent(1);
		assert.equal(trimmed.properties.id, map.ids[0]);
		assert.ok(!inside(map.at(0.8, 0.8), trimmed) && inside(map.at(-0.5, -0.5), trimmed), 'the corner is cut off');
		const shown = (id) => map.shown(id);
		assert.equal((await shown('aux-polygons')).length, 0, 'no trim sketch left to be taken up as an outline later');
		assert.deepEqual((await shown('polygons')).map((f) => f.geometry), [trimmed.geometry], 'the trimmed outline replaces the reloaded one');
		// Editing goes on: no pending answer holds the tools.
		await map.select(map.ids[0]);
		await map.tool('编辑');
		await map.click(map.at(-0.5, -0.5));
		await map.page.locator('[data-vertex="0"]').waitFor();
		assert.equal((await shown('polygons')).length, 0, 'the one outline is under edit');
		assert.equal((await shown('aux-polygons')).length, 1);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	/** Draws a square right of the seeded one, holding the overlap repair's answer back. */
	async function drawHeld(map) {
		map.host.hold.add('check_and_fix_overlapped');
		await map.tool('绘制');
		await map.click(map.at(3, -0.5));
		await map.click(map.at(4, -0.5));
		await map.click(map.at(4, 0.5));
		await map.click(map.at(3, 0.5), { button: 'right' });
		while (map.host.held.length === 0) await map.page.waitForTimeout(20);
	}

	test('a drawing whose overlap repair is pending survives a parcel reload and is reported', async () => {
		const map = await openMap('project_draw_reload', [square(...CENTRE)]);
		await drawHeld(map);
		await map.page.evaluate(() => window.__map.getParcelData());
		map.host.held.shift().release();
		const drawn = await map.nextPolygonEvent(1);
		assert.ok(inside(map.at(3.5, 0), drawn), 'the drawn square');
		const shown = await map.shown('polygons');
		assert.deepEqual(shown.map((f) => f.properties.id ?? null), [map.ids[0], null], 'the reloaded outline and the drawing');
		assert.equal(await map.page.getByRole('button', { name: '绘制', exact: true }).isDisabled(), true);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('a parcel selected while a drawing is checked keeps the drawing as a sketch and says so', async () => {
		const map = await openMap('project_draw_select', [square(...CENTRE)]);
		await drawHeld(map);
		await map.select(map.ids[0]);
		await map.page.getByText('地块已切换，所绘图形尚未保存，已保留为草图').waitFor();
		map.host.held.shift().release();
		await map.page.waitForTimeout(500); // let the late answer reach the page
		assert.equal((await events(map.page, 'polygonEvent')).length, 0, 'nothing is reported for the parcel selected now');
		assert.equal(await map.page.locator(SKETCH_MARKER).count(), 3, 'the drawing\'s points are still on the map');
		assert.ok((await map.shown('aux-lines')).length >= 2, 'with its lines');
		assert.equal(await map.page.getByRole('button', { name: '绘制', exact: true }).getAttribute('aria-pressed'), 'true');
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('a drawn outline that lies wholly inside a neighbour is put back with a message', async () => {
		const map = await openMap('project_inside', [square(...CENTRE)]);
		await map.tool('绘制');
		await map.click(map.at(-0.5, -0.5));
		await map.click(map.at(0.5, -0.5));
		await map.click(map.at(0.5, 0.5));
		await map.click(map.at(-0.5, 0.5), { button: 'right' });
		await map.page.getByText('当前图形完全位于其他地块内').waitFor();
		assert.equal((await events(map.page, 'polygonEvent')).length, 0, 'the neighbour is not reported as the new outline');
		const shown = await map.shown('polygons');
		assert.deepEqual(shown.map((f) => f.properties.id), [map.ids[0]]);
		assert.equal(await map.page.getByRole('button', { name: '绘制', exact: true }).isDisabled(), false);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('adjacent editing drags the shared vertex of a neighbour along', async () => {
		const left = square(...CENTRE);
		const right = square(CENTRE[0] + 2 * D, CENTRE[1]);
		const map = await openMap('project_adjacent', [left, right], (ids) => ({ currentJParcelIds: [...ids] }));
		await map.page.getByLabel('邻界编辑').check();
		await map.select(map.ids[0]);
		await map.tool('编辑');
		await map.click(map.at(0, 0));
		// Vertex 1 of the left square is the bottom-left vertex of the right one.
		const marker = map.page.locator('[data-vertex="1"]');
		const box = await marker.boundingBox();
		await map.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
		await map.page.mouse.down();
		for (let i = 1; i <= 5; i++) await map.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 8 * i);
		await map.page.mouse.up();
		await map.page.locator('[data-vertex="0"]').waitFor();
		await map.tool('编辑');
		const edited = await map.nextPolygonEvent(1);
		const moved = edited.geometry.coordinates[0][1];
		assert.ok(moved[1] < CENTRE[1] - D, 'the vertex moved down');
		const shown = await map.shown('polygons');
		const neighbour = shown.find((f) => f.properties.id === map.ids[1]);
		assert.deepEqual(neighbour.geometry.coordinates[0][0], moved, 'the neighbour follows the shared vertex');
		assert.equal((await events(map.page, 'polygonEvent')).length, 1, 'the neighbour is not reported');
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('expand joins the sketch to the outline', async () => {
		const original = square(...CENTRE);
		const map = await openMap('project_expand', [original]);
		await map.select(map.ids[0]);
		await map.tool('扩边');
		await freehand(map, [map.at(0.5, -0.5), map.at(2, -0.5), map.at(2, 0.5), map.at(0.5, 0.5)]);
		const expanded = await map.nextPolygonEvent(1);
		assert.equal(expanded.properties.id, map.ids[0]);
		assert.ok(inside(map.at(1.5, 0), expanded), 'takes in the sketch');
		assert.ok(inside(map.at(0.7, 0), expanded), 'keeps the part shared with the sketch');
		assert.ok(inside(map.at(-0.7, 0), expanded), 'keeps the rest');
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('hole cuts a ring into the outline, fill closes it again', async () => {
		const map = await openMap('project_hole', [square(...CENTRE)]);
		await map.select(map.ids[0]);
		await map.tool('挖洞');
		await map.click(map.at(-0.5, -0.5));
		await map.click(map.at(0.5, -0.5));
		await map.click(map.at(0.5, 0.5));
		await map.click(map.at(-0.5, 0.5), { button: 'right' });
		const holed = await map.nextPolygonEvent(1);
		assert.equal(holed.geometry.type, 'Polygon');
		assert.equal(holed.geometry.coordinates.length, 2, 'outer ring and one hole');
		assert.equal(holed.properties.id, map.ids[0]);
		assert.ok(!inside(map.at(0, 0), holed));

		await map.select(map.ids[0]);
		await map.tool('补洞');
		await map.click(map.at(0, 0));
		const filled = await map.nextPolygonEvent(2);
		assert.equal(filled.geometry.coordinates.length, 1);
		assert.ok(inside(map.at(0, 0), filled));
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('delete removes the selected outline and reports null', async () => {
		const map = await openMap('project_delete', [square(...CENTRE)]);
		await map.select(map.ids[0]);
		await map.tool('删除');
		await map.click(map.at(0, 0));
		assert.equal(await map.nextPolygonEvent(1), null);
		await map.click(map.at(0, 0)); // no tool now: nothing left to select
		assert.equal((await events(map.page, 'setSelectedItem')).length, 1, 'only the selection made by the test');
		assert.deepEqual(await drawnNames(map.page), [], 'the deleted parcel has no name drawn');
		await map.close();
	});

	test('import reads the picked shapefile and keeps only its first outline', async () => {
		const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'map-import-'));
		const source = path.join(dir, 'parcels.geojson');
		const shp = path.join(dir, 'parcels.shp');
		const a = { ...square(CENTRE[0] + 0.02, CENTRE[1]), properties: { NAME: 'first' } };
		const b = { ...square(CENTRE[0] + 0.03, CENTRE[1]), properties: { NAME: 'second' } };
		fs.writeFileSync(source, JSON.stringify({ type: 'FeatureCollection', features: [a, b] }));
		execFileSync('ogr2ogr', ['-f', 'ESRI Shapefile', shp, source, '-a_srs', 'EPSG:4326']);
		try {
			const map = await openMap('project_import', []);
			map.host.dialogAnswer = shp;
			await map.page.getByRole('button', { name: '导入', exact: true }).click();
			// The notice comes with the outline and fades while the map flies to it.
			await map.page.getByText('文件中有2个图形，已导入第1个（NAME：first），其余1个未导入').waitFor();
			const imported = await map.nextPolygonEvent(1);
			assert.equal(imported.properties.NAME, 'first');
			assert.ok(inside([CENTRE[0] + 0.02, CENTRE[1]], imported));
			const read = map.host.calls.find((c) => c.cmd === 'read_shp');
			assert.deepEqual(read.args, { szFilePath: shp });
			const dialog = map.host.calls.find((c) => c.cmd === 'plugin:dialog|open').args.options;
			assert.deepEqual([dialog.multiple, dialog.directory, dialog.filters[0]], [false, false, { name: 'Shapefile 文件', extensions: ['shp'] }]);
			assert.deepEqual(map.errors, []);
			await map.close();
		} finally {
			fs.rmSync(dir, { recursive: true, force: true });
		}
	});

	test('an imported outline can be deleted, freeing import and draw; a file that is no shapefile says it cannot be read', async () => {
		const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'map-import-'));
		const source = path.join(dir, 'one.geojson');
		const shp = path.join(dir, 'one.shp');
		const notes = path.join(dir, 'notes.txt');
		fs.writeFileSync(source, JSON.stringify({ type: 'FeatureCollection', features: [{ ...square(CENTRE[0] + 0.01, CENTRE[1]), properties: { NAME: 'one' } }] }));
		execFileSync('ogr2ogr', ['-f', 'ESRI Shapefile', shp, source, '-a_srs', 'EPSG:4326']);
		fs.writeFileSync(notes, '这不是图形文件\n');
		try {
			const map = await openMap('project_import_delete', []);
			const button = (name) => map.page.getByRole('button', { name, exact: true });
			map.host.dialogAnswer = shp;
			await button('导入').click();
			const imported = await map.nextPolygonEvent(1);
			assert.equal(await button('导入').isDisabled(), true);
			await map.tool('删除');
			await map.click([CENTRE[0] + 0.01, CENTRE[1]]);
			assert.equal(await map.nextPolygonEvent(2), null, 'the import is taken back');
			assert.equal((await map.shown('polygons')).length, 0);
			assert.equal(await button('导入').isDisabled(), false);
			assert.equal(await button('绘制').isDisabled(), false);
			assert.ok(imported.properties.NAME === 'one');

			map.host.dialogAnswer = notes;
			await button('导入').click();
			await map.page.getByText('无法读取该文件').waitFor();
			assert.equal(await map.page.getByText('当前图形不合法').count(), 0);
			assert.equal((await events(map.page, 'polygonEvent')).length, 2);
			assert.deepEqual(map.errors, []);
			await map.close();
		} finally {
			fs.rmSync(dir, { recursive: true, force: true });
		}
	});

	test('edit: a midpoint drag inserts one vertex, a first-vertex drag keeps the ring closed', async () => {
		const map = await openMap('project_edit', [square(...CENTRE)]);
		const editOnce = async (selector, dx, dy, n) => {
			await map.select(map.ids[0]);
			await map.tool('编辑');
			await map.click(map.at(0, 0));
			await map.page.locator(selector).waitFor();
			await map.drag(selector, dx, dy);
			await map.page.locator('[data-vertex="0"]').waitFor();
			await map.tool('编辑');
			return map.nextPolygonEvent(n);
		};

		const inserted = await editOnce('[data-midpoint="0"]', 0, 40, 1);
		const ring = inserted.geometry.coordinates[0];
		assert.equal(ring.length, 6, 'one new vertex');
		assert.ok(ring[1][1] < CENTRE[1] - D, 'the new vertex lies where the drag ended, below the edge');

		const moved = await editOnce('[data-vertex="0"]', -30, 30, 2);
		const ring2 = moved.geometry.coordinates[0];
		assert.equal(ring2.length, 6);
		assert.deepEqual(ring2[0], ring2[ring2.length - 1], 'the ring stays closed');
		assert.ok(ring2[0][0] < CENTRE[0] - D, 'the first vertex moved');
		assert.equal(moved.properties.id, map.ids[0]);
		assert.deepEqual(map.errors, []);
		await map.close();
	});
});

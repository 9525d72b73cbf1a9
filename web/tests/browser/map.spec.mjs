// Browser tests of the map component on a test-only page, against the local
// tile stand-in. Run: node --test tests/browser/map.spec.mjs (from web/).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { drawnNames, events, mount, nameLook, settled, square, startMapSite, waitForMapIdle } from './mapTestKit.mjs';

let site, standins;

before(async () => {
	site = await startMapSite();
	standins = site.standins;
});

after(async () => {
	await site?.close();
});

const openPage = (options) => site.openPage(options);
const tileCounts = async () => (await fetch(standins.urls.tile + '/__test/tiles')).json();

// The scale text reads the exact zoom only once a zoom animation has ended.
async function waitForScale(page, zoom) {
	const text = '1:' + Math.round(559082264.028 / 2 ** zoom).toLocaleString('en-US');
	await page.waitForFunction((t) => document.querySelector('[data-testid="map-scale"]')?.textContent === t, text);
}

/**
 * A parcel's name is a 28-pixel green disc on the parcel's name point with a
 * 28-pixel high white box on its right, on one centre line: the box begins 10
 * pixels under the disc, and the names start 20 pixels into it and end 8
 * pixels before its right edge.
 */
async function assertNameLook(page, lngLat) {
	const { point, disc, box, ink } = await nameLook(page, lngLat);
	const seen = JSON.stringify({ point, disc, box, ink });
	const within = (value, expected, tolerance) => Math.abs(value - expected) <= tolerance;
	assert.ok(within(disc.right - disc.left, 28, 2) && within(disc.bottom - disc.top, 28, 2), `disc of 28 px: ${seen}`);
	const middle = (disc.top + disc.bottom) / 2;
	assert.ok(within((disc.left + disc.right) / 2, point.x, 1.5) && within(middle, point.y, 1.5), `disc on the name point: ${seen}`);
	assert.ok(within(box.bottom - box.top, 28, 2) && within((box.top + box.bottom) / 2, middle, 1), `box of 28 px on the disc's centre line: ${seen}`);
	assert.ok(within(ink.left - disc.right, 10, 3), `names 10 px right of the disc: ${seen}`);
	assert.ok(within(box.right - ink.right, 8, 3), `8 px of box after the names: ${seen}`);
}

/** The parcels whose drawn outlines the renderer shows as selected, once it has drawn a frame. */
async function assertDrawnSelected(page, expected) {
	const selected = () =>
		page.evaluate(async () => {
			const m = window.__maplibre;
			await new Promise((resolve) => (m.once('idle', resolve), m.triggerRepaint()));
			const drawn = m.queryRenderedFeatures({ layers: ['polygons-layer'] });
			return [...new Set(drawn.filter((f) => f.state.selected).map((f) => f.properties.id))].sort();
		});
	assert.deepEqual(await selected(), [...expected].sort());
}

/** Each parcel's first outline corner as the parcel source holds it (beside the names' points), once it has stopped changing. */
const heldOutlines = (page) =>
	settled(() =>
		page.evaluate(async () => {
			const m = window.__maplibre;
			await new Promise((resolve) => (m.once('idle', () => resolve()), m.triggerRepaint()));
			const { features } = m.getSource('polygons').serialize().data;
			return Object.fromEntries(features.filter((f) => f.geometry.type !== 'Point').map((f) => [f.properties.id, f.geometry.coordinates[0][0]]));
		})
	);

describe('map component in a browser', () => {
	test('requests tiles of both layers with the token and never above zoom 18', async () => {
		const { page, errors, close } = await openPage();
		await fetch(standins.urls.tile + '/__test/tiles', { method: 'POST' });
		await mount(page, { projectInfo: { _id: 'project_tiles', lngLat: [105.03, 32.37] }, showControlToolbar: true });
		await waitForMapIdle(page);
		await page.waitForFunction(() => document.querySelector('[data-testid="map-zoom"]')?.textContent === '13');
		// Zoom in past the deepest tile level, one button press at a time.
		for (let z = 14; z <= 20; z++) {
			await page.getByRole('button', { name: '放大' }).click();
			await page.waitForFunction((z) => document.querySelector('[data-testid="map-zoom"]')?.textContent === String(z), z);
		}
		await page.waitForTimeout(1500); // let the last tile requests land
		const counts = await tileCounts();
		assert.ok(counts.img > 0 && counts.cia > 0, JSON.stringify(counts));
		assert.equal(counts.maxZoom.img, 18);
		assert.equal(counts.maxZoom.cia, 18);
		assert.deepEqual(counts.refused, { token: 0, zoom: 0, range: 0 });
		assert.deepEqual(errors, []);
		await close();
	});

	test('shows seeded parcels with numbered markers hidden below zoom 12, selects on click', async () => {
		const { page, errors, close } = await openPage();
		const centre = [105.03, 32.37];
		const ids = await page.evaluate(
			({ a, b }) =>
				window.__harness.seed('project_show', [
					{ polygon: a, names: ['张三', '李四'] },
					{}, // no outline: still counts in the numbering
					{ polygon: b }
				]),
			{ a: square(centre[0], centre[1]), b: square(centre[0] + 0.01, centre[1]) }
		);
		await mount(page, {
			projectInfo: { _id: 'project_show', lngLat: centre, plUid: 'u1' },
			showControlToolbar: 'true',
			showMapInfoToolbar: 'true'
		});
		await waitForMapIdle(page);
		await page.evaluate(() => window.__map.getParcelData());
		const numbered = async () => (await drawnNames(page)).map(({ id, index, label }) => [id, index, label]);
		const both = [[ids[0], '1', '张三、李四'], [ids[2], '3', '']];
		assert.deepEqual(await numbered(), both);
		assert.equal(await page.getByTestId('project-pin').count(), 0, 'pin goes once outlines are shown');
		// Loading again leaves one name per outline.
		await page.evaluate(() => window.__map.getParcelData());
		assert.deepEqual(await numbered(), both);

		assert.equal(await page.getByTestId('map-scale').textContent(), '1:68,247');
		await page.getByRole('button', { name: '缩小' }).click();
		await waitForScale(page, 12);
		assert.deepEqual(await numbered(), both, 'shown at zoom 12');
		await page.getByRole('button', { name: '缩小' }).click();
		await waitForScale(page, 11);
		assert.deepEqual(await numbered(), [], 'hidden below zoom 12');
		await page.getByRole('button', { name: '放大' }).click();
		await waitForScale(page, 12);
		assert.deepEqual(await numbered(), both);
		await page.getByRole('button', { name: '放大' }).click();
		await waitForScale(page, 13);

		// The project position is the map centre, inside the first parcel.
		const box = await page.locator('.maplibregl-canvas').boundingBox();
		await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
		await page.waitForFunction(() => window.__mapEvents.some((e) => e.type === 'setSelectedItem'));
		assert.deepEqual((await events(page, 'setSelectedItem')).map((e) => e.detail), [ids[0]]);
		assert.equal(await page.evaluate(() => window.__selectedParcelId), ids[0]);
		await assertDrawnSelected(page, [ids[0]]);
		// A reload brings new outline objects: the selection stays drawn on the parcel's own, also once it has moved.
		await page.evaluate(() => window.__map.getParcelData());
		await assertDrawnSelected(page, [ids[0]]);
		await page.evaluate((id) => window.__harness.moveOutline(id, 0.0002), ids[0]);
		await page.evaluate(() => window.__map.getParcelData());
		await assertDrawnSelected(page, [ids[0]]);
		await page.evaluate((id) => window.__map.setSelectedParcel(id, { inMap: true }), ids[2]);
		await assertDrawnSelected(page, [ids[2]]);
		await page.evaluate(() => window.__map.setSelectedParcel(-1));
		await assertDrawnSelected(page, []);

		// Deleting the last outline brings the pin back.
		await page.evaluate((ids) => {
			window.__map.onDeleteItem({ detail: ids[0] });
			window.__map.onDeleteItem({ detail: ids[2] });
		}, ids);
		assert.equal(await page.getByTestId('project-pin').count(), 1);
		assert.deepEqual(await numbered(), []);
		assert.deepEqual(errors, []);
		await close();
	});

	test('names are drawn where their parcels are in view, from zoom 12 on, and go with their parcels', async () => {
		const { page, errors, close } = await openPage();
		const near = [105.03, 32.37];
		const far = [105.6, 32.37]; // some 50 km east: far outside a zoom-13 view
		const ids = await page.evaluate(
			({ a, b }) => window.__harness.seed('project_names', [{ polygon: a, names: ['近'] }, { polygon: b, names: ['远'] }]),
			{ a: square(...near), b: square(...far) }
		);
		await mount(page, { projectInfo: { _id: 'project_names', lngLat: near } });
		await waitForMapIdle(page);
		await page.evaluate(() => window.__map.getParcelData());
		const drawn = async () => (await drawnNames(page)).map(({ id, label }) => [id, label]);
		assert.deepEqual(await drawn(), [[ids[0], '近']]);

		await page.evaluate((c) => window.__maplibre.jumpTo({ center: c }), far);
		assert.deepEqual(await drawn(), [[ids[1], '远']]);
		await assertNameLook(page, far);

		// Below what the toolbar reads as zoom 12 no name is drawn; back there the one in view returns, alike.
		await page.evaluate(() => window.__maplibre.jumpTo({ zoom: 11.4 }));
		assert.deepEqual(await drawn(), []);
		await page.evaluate(() => window.__maplibre.jumpTo({ zoom: 11.5 }));
		assert.deepEqual(await drawn(), [[ids[1], '远']]);
		await assertNameLook(page, far);

		// A parcel the page deletes loses its name, in view or not.
		await page.evaluate((ids) => ids.forEach((id) => window.__map.onDeleteItem({ detail: id })), ids);
		assert.deepEqual(await drawn(), []);
		await page.evaluate((c) => window.__maplibre.jumpTo({ center: c }), near);
		assert.deepEqual(await drawn(), []);
		assert.deepEqual(errors, []);
		await close();
	});

	test('parcels changed in the stores take their new outline and name; the others stay as they were', async () => {
		const { page, errors, close } = await openPage();
		const centre = [105.03, 32.37];
		const ids = await page.evaluate(
			({ a, b }) => window.__harness.seed('project_update', [{ polygon: a, names: ['甲'] }, { polygon: b, names: ['乙'] }]),
			{ a: square(centre[0] - 0.004, centre[1]), b: square(centre[0] + 0.004, centre[1]) }
		);
		await mount(page, { projectInfo: { _id: 'project_update', lngLat: centre } });
		await waitForMapIdle(page);
		await page.evaluate(() => window.__map.getParcelData());
		const before = await heldOutlines(page);
		const labels = async () => (await drawnNames(page)).map(({ id, label }) => [id, label]).sort();
		assert.deepEqual(await labels(), [[ids[0], '甲'], [ids[1], '乙']].sort());

		const moved = { ...square(centre[0] - 0.006, centre[1]), properties: { id: ids[0], jUid: 'u1' } };
		await page.evaluate(({ id, outline }) => window.__map.updateParcels([{ id, outline, label: '甲（他处改）', index: 1 }]), { id: ids[0], outline: moved });
		assert.deepEqual(await labels(), [[ids[0], '甲（他处改）'], [ids[1], '乙']].sort());
		const after = await heldOutlines(page);
		assert.deepEqual(after[ids[0]], moved.geometry.coordinates[0][0]);
		assert.deepEqual(after[ids[1]], before[ids[1]]);

		// A parcel whose outline was removed elsewhere loses it and its name.
		await page.evaluate((id) => window.__map.updateParcels([{ id, outline: null, label: '乙', index: 2 }]), ids[1]);
		assert.deepEqual(await labels(), [[ids[0], '甲（他处改）']]);
		assert.deepEqual(Object.keys(await heldOutlines(page)), [ids[0]]);
		assert.deepEqual(errors, []);
		await close();
	});

	test('a parcel changed in the stores keeps the undo and redo of an edit in progress, and undo leaves its new outline', async () => {
		const { page, errors, close } = await openPage();
		const a = [105.03, 32.37];
		const b = [105.036, 32.37];
		const ids = await page.evaluate(
			({ a, b }) => window.__harness.seed('project_update_undo', [{ polygon: a }, { polygon: b }]),
			{ a: square(...a), b: square(...b) }
		);
		await mount(page, { projectInfo: { _id: 'project_update_undo', lngLat: a }, showGisActionToolbar: true });
		await waitForMapIdle(page);
		await page.evaluate(() => window.__map.getParcelData());
		const editTool = page.getByRole('button', { name: '编辑', exact: true });
		// Steps on A: selected, then the edit tool chosen.
		await page.evaluate((id) => window.__map.setSelectedParcel(id, { inMap: true }), ids[0]);
		await editTool.click();
		assert.equal(await editTool.getAttribute('aria-pressed'), 'true');

		// Another device moves B meanwhile.
		const moved = { ...square(b[0] + 0.002, b[1]), properties: { id: ids[1], jUid: 'u2' } };
		await page.evaluate(({ id, outline }) => window.__map.updateParcels([{ id, outline, label: '', index: 2 }]), { id: ids[1], outline: moved });
		const movedCorner = moved.geometry.coordinates[0][0];
		assert.deepEqual((await heldOutlines(page))[ids[1]], movedCorner);

		await page.getByRole('button', { name: '后退' }).click();
		assert.equal(await editTool.getAttribute('aria-pressed'), 'false', 'undo takes back the choice of the tool');
		assert.deepEqual((await heldOutlines(page))[ids[1]], movedCorner, 'the step undone does not put back B as it was');
		await page.getByRole('button', { name: '前进' }).click();
		assert.equal(await editTool.getAttribute('aria-pressed'), 'true', 'redo chooses it again');
		assert.deepEqual((await heldOutlines(page))[ids[1]], movedCorner);
		assert.deepEqual(errors, []);
		await close();
	});

	test('undo and redo restore outlines and report the restored current outline; a parcel removed by the page stays gone', async () => {
		const { page, errors, close } = await openPage();
		const centre = [105.03, 32.37];
		const other = [105.04, 32.37];
		const ids = await page.evaluate(
			({ a, b }) => window.__harness.seed('project_undo', [{ polygon: a }, { polygon: b }]),
			{ a: square(...centre), b: square(...other) }
		);
		await mount(page, { projectInfo: { _id: 'project_undo', lngLat: other }, showGisActionToolbar: true });
		await waitForMapIdle(page);
		await page.evaluate(() => window.__map.getParcelData()); // snapshot 1: both outlines
		const box = await page.locator('.maplibregl-canvas').boundingBox();
		const clickCentre = () => page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);

		await page.evaluate((id) => window.__map.onDeleteItem({ detail: id }), ids[1]);
		await clickCentre();
		assert.equal((await events(page, 'setSelectedItem')).length, 0, 'the removed outline is not on the map');

		await page.evaluate((id) => window.__map.setSelectedParcel(id, { inMap: true }), ids[0]);
		await page.getByRole('button', { name: '编辑', exact: true }).click(); // edit chosen, outline A current
		await page.getByRole('button', { name: '编辑', exact: true }).click(); // edit ended, nothing taken up
		assert.equal((await events(page, 'polygonEvent')).length, 0, 'ending edit with nothing taken up reports nothing');

		await page.getByRole('button', { name: '后退' }).click();
		assert.equal(await page.getByRole('button', { name: '编辑', exact: true }).getAttribute('aria-pressed'), 'true');
		await page.getByRole('button', { name: '后退' }).click();
		assert.equal(await page.getByRole('button', { name: '编辑', exact: true }).getAttribute('aria-pressed'), 'false');
		await page.getByRole('button', { name: '后退' }).click(); // already at the selection: nothing
		await page.getByRole('button', { name: '前进' }).click();

		const reported = await events(page, 'polygonEvent');
		assert.deepEqual(
			reported.map((e) => e.detail?.properties?.id ?? null),
			[ids[0], ids[0], ids[0]]
		);
		assert.deepEqual(reported[0].detail.geometry, square(...centre).geometry);

		// The page removed B: no undo brings its outline back.
		for (let i = 0; i < 3; i++) await page.getByRole('button', { name: '后退' }).click();
		await clickCentre();
		await page.waitForTimeout(300);
		assert.deepEqual((await events(page, 'setSelectedItem')).map((e) => e.detail), [ids[0]]);
		assert.deepEqual(errors, []);
		await close();
	});

	test('undo after another selection or a reload reports only the selected parcel\'s outline, never another\'s or none', async () => {
		const { page, errors, close } = await openPage();
		const a = [105.03, 32.37];
		const b = [105.04, 32.37];
		const ids = await page.evaluate(
			({ a, b }) => window.__harness.seed('project_undo_scope', [{ polygon: a }, { polygon: b }]),
			{ a: square(...a), b: square(...b) }
		);
		await mount(page, { projectInfo: { _id: 'project_undo_scope', lngLat: a }, showGisActionToolbar: true });
		await waitForMapIdle(page);
		await page.evaluate(() => window.__map.getParcelData());
		const undo = () => page.getByRole('button', { name: '后退' }).click();
		const redo = () => page.getByRole('button', { name: '前进' }).click();
		const editTool = () => page.getByRole('button', { name: '编辑', exact: true }).click();

		// Steps taken on A: the loaded state (no outline current), then A current with a tool.
		await page.evaluate((id) => window.__map.setSelectedParcel(id, { inMap: true }), ids[0]);
		await editTool();
		await editTool();
		// B selected: undo must not hand A's outline, or none, to the page editing B.
		await page.evaluate((id) => window.__map.setSelectedParcel(id, { inMap: true }), ids[1]);
		for (let i = 0; i < 4; i++) await undo();
		await redo();
		await editTool();
		await undo();
		// A reload replaces the parcel set: the steps before it are gone.
		await page.evaluate(() => window.__map.getParcelData());
		for (let i = 0; i < 3; i++) await undo();

		const reported = (await events(page, 'polygonEvent')).map((e) => e.detail);
		assert.ok(reported.length > 0, 'the undo after choosing a tool on B reports B');
		for (const detail of reported) {
			assert.notEqual(detail, null, 'never reports "no outline"');
			assert.equal(detail.properties.id, ids[1], 'only B, the selected parcel');
			assert.deepEqual(detail.geometry, square(...b).geometry);
		}
		assert.deepEqual(errors, []);
		await close();
	});

	test('the adjacent-editing box shows the switch as it is after the toolbar hides and shows again', async () => {
		const { page, errors, close } = await openPage();
		await mount(page, { projectInfo: { _id: 'project_adjacent', lngLat: [105.03, 32.37] }, showGisActionToolbar: true });
		await waitForMapIdle(page);
		const box = () => page.getByRole('checkbox', { name: '邻界编辑' });
		await box().check();
		for (const shown of [false, true]) await page.evaluate((v) => window.__setMapProps({ showGisActionToolbar: v }), shown);
		assert.equal(await box().isChecked(), true, 'ticked: adjacent editing is still on');
		await box().uncheck();
		for (const shown of [false, true]) await page.evaluate((v) => window.__setMapProps({ showGisActionToolbar: v }), shown);
		assert.equal(await box().isChecked(), false);
		assert.deepEqual(errors, []);
		await close();
	});

	test('location picking asks for a pick first and confirms the newest pick with its answer', async () => {
		const { page, errors, close } = await openPage();
		// Answers held back per click, so the first click's answer can arrive last.
		const pending = [];
		await page.route('**/v1/geo?**', (route) => pending.push(route));
		await mount(page, { addMarkerMode: true, showMapInfoToolbar: true });
		await waitForMapIdle(page);
		assert.equal(await page.getByTestId('map-scale').textContent(), '1:500');

		await page.getByRole('button', { name: '确认位置' }).click();
		await page.getByText('请先选取位置').waitFor();
		assert.equal((await events(page, 'confirmMarker')).length, 0);

		const box = await page.locator('.maplibregl-canvas').boundingBox();
		await page.mouse.click(box.x + 300, box.y + 300);
		await page.mouse.click(box.x + 500, box.y + 200);
		while (pending.length < 2) await page.waitForTimeout(50);
		assert.equal(await page.getByTestId('pick-marker').count(), 1, 'one marker, at the newest click');
		const answer = (name) => ({ code: 1, msg: '成功', data: [{ name, code: 510000 }] });
		const [first, second] = pending;
		await second.fulfill({ json: answer('second') });
		await page.waitForTimeout(200);
		await first.fulfill({ json: answer('first') }); // late answer for an old click
		await page.waitForTimeout(200);

		await page.getByRole('button', { name: '确认位置' }).click();
		const [confirmed] = await events(page, 'confirmMarker');
		assert.equal(confirmed.detail.geoData.data[0].name, 'second');
		const lngLatOf = (route) => {
			const url = new URL(route.request().url());
			return [Number(url.searchParams.get('lng')), Number(url.searchParams.get('lat'))];
		};
		assert.deepEqual(confirmed.detail.lngLat, lngLatOf(second));

		// Confirming a new pick before its answer arrives waits for that answer
		// instead of confirming the earlier point.
		await page.mouse.click(box.x + 400, box.y + 350);
		while (pending.length < 3) await page.waitForTimeout(50);
		await page.getByRole('button', { name: '确认位置' }).click();
		await page.waitForTimeout(200);
		assert.equal((await events(page, 'confirmMarker')).length, 1, 'nothing is confirmed before the answer');
		await pending[2].fulfill({ json: answer('third') });
		await page.waitForFunction(() => window.__mapEvents.filter((e) => e.type === 'confirmMarker').length === 2);
		const third = (await events(page, 'confirmMarker'))[1].detail;
		assert.equal(third.geoData.data[0].name, 'third');
		assert.deepEqual(third.lngLat, lngLatOf(pending[2]));

		await page.getByRole('button', { name: '返回' }).click();
		assert.equal((await events(page, 'confirmMarker'))[2].detail, null);
		assert.deepEqual(errors, []);
		await close();
	});

	test('says so when WebGL2 is missing', async () => {
		const { page, close } = await openPage({ webgl2: false });
		await mount(page, { projectInfo: { _id: 'p', lngLat: [105, 32] } });
		await page.getByRole('alert').filter({ hasText: 'WebGL2' }).waitFor();
		assert.equal(await page.locator('.maplibregl-canvas').count(), 0);
		await close();
	});
});

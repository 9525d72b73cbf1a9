// Browser tests of the map tools that change an outline by hand (correction and
// hole editing) and of the touch-screen input of the sketch tools (long press
// in draw and hole, freehand trim and expand with a finger). Geometry commands
// are answered by the real native library through the test-only geometry
// server. Run from web/:
//   node --test tests/browser/mapEditing.spec.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { events, square } from './mapTestKit.mjs';
import { CENTRE, D, at, freehand, inside, toolMapSite, waitForSketchLines } from './mapToolPage.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const openMap = toolMapSite();

// A pixel is about 1e-4 degrees at the zoom the map opens with.
const PIXEL = 1e-4;
const HELD_MS = 700; // a finger held longer than the long press needs

/** A closed rectangular ring between two corners given in units of D. */
const rect = ([x0, y0], [x1, y1]) => [at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1), at(x0, y0)];

/** A large parcel (twice the seeded square) with the given holes. */
function holed(...holes) {
	const outline = square(...CENTRE, 2 * D);
	outline.geometry.coordinates.push(...holes);
	return outline;
}

const near = (a, b) => Math.abs(a[0] - b[0]) < PIXEL && Math.abs(a[1] - b[1]) < PIXEL;
const assertNear = (actual, expected, what) => assert.ok(near(actual, expected), `${what}: ${JSON.stringify(actual)} is not at ${JSON.stringify(expected)}`);
const assertHasVertices = (ring, corners, what) => {
	for (const c of corners) assert.ok(ring.some((p) => near(p, c)), `${what}: no vertex at ${JSON.stringify(c)}`);
};

const SKETCH_MARKER = '.maplibregl-marker:not([data-testid]):not(.parcel-name-marker)';
const sketchMarkers = (map) => map.page.locator(SKETCH_MARKER).count();
const polygonEvents = async (map) => (await events(map.page, 'polygonEvent')).length;

describe('vertex tools: correction and hole editing', () => {
	test('correct shifts the outer ring so the chosen vertex lands on the click; holes stay', async () => {
		const hole = rect([-1, -1], [1, 1]);
		const map = await openMap('project_correct', [holed(hole)]);
		const original = holed(hole).geometry.coordinates[0];
		await map.select(map.ids[0]);
		await map.tool('校正');
		await map.click(at(0, 1.5));
		await map.page.locator('[data-vertex="3"]').waitFor();
		assert.equal(await map.page.locator('[data-vertex]').count(), 4, 'one fixed marker per vertex, none on the closing position');
		assert.equal((await map.shown('polygons')).length, 0, 'the outline is taken out of the parcel set');

		// Without a chosen vertex a click elsewhere moves nothing.
		await map.click(at(-3, -3));
		assert.deepEqual((await map.shown('aux-polygons'))[0].geometry.coordinates[0], original);

		await map.page.locator('[data-vertex="0"]').click();
		const look = (i) => map.page.locator(`[data-vertex="${i}"]`).evaluate((el) => el.style.backgroundImage);
		assert.notEqual(await look(0), await look(1), 'the chosen marker is shown apart');

		const shiftedTo = async (target) => {
			const before = (await map.shown('aux-polygons'))[0].geometry.coordinates[0][0];
			await map.click(target);
			await map.page.waitForFunction(
				(x) => window.__maplibre.getSource('aux-polygons').serialize().data.features[0].geometry.coordinates[0][0][0] !== x,
				before[0]
			);
			return (await map.shown('aux-polygons'))[0];
		};
		const first = await shiftedTo(at(-3, -3));
		const ring = first.geometry.coordinates[0];
		assertNear(ring[0], at(-3, -3), 'the chosen vertex');
		assert.deepEqual(ring[4], ring[0], 'the closing position goes along');
		const dx = ring[0][0] - original[0][0];
		const dy = ring[0][1] - original[0][1];
		for (let i = 1; i < 4; i++) {
			assert.ok(Math.abs(ring[i][0] - original[i][0] - dx) < 1e-12 && Math.abs(ring[i][1] - original[i][1] - dy) < 1e-12, `vertex ${i} moves by the same offset`);
		}
		assert.deepEqual(first.geometry.coordinates[1], hole, 'the hole stays where it was');
		assert.equal(await polygonEvents(map), 0, 'nothing is reported before the tool ends');

		// The vertex stays chosen: a second click shifts again.
		const second = await shiftedTo(at(-2.5, -3.5));
		assertNear(second.geometry.coordinates[0][0], at(-2.5, -3.5), 'the chosen vertex after the second shift');

		await map.tool('校正');
		const reported = await map.nextPolygonEvent(1);
		assert.equal(reported.properties.id, map.ids[0]);
		assert.deepEqual(reported.geometry, second.geometry, 'the shifted outline is put back and reported');
		assert.deepEqual((await map.shown('polygons')).map((f) => f.geometry), [second.geometry]);
		assert.equal(await polygonEvents(map), 1);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('edit hole reshapes one hole, puts it back when another is taken up, and reports on ending', async () => {
		const left = rect([-1.6, -0.6], [-0.4, 0.6]);
		const right = rect([0.4, -0.6], [1.6, 0.6]);
		const map = await openMap('project_edit_hole', [holed(left, right)]);
		await map.select(map.ids[0]);
		await map.tool('编辑洞');
		await map.click(at(2.5, 0)); // outside the parcel: nothing to take up
		await map.click(at(0, 0)); // inside the parcel but in no hole
		assert.equal(await sketchMarkers(map), 0);

		await map.click(at(-1, 0));
		await map.page.locator('[data-vertex="0"]').waitFor();
		assert.deepEqual((await map.shown('aux-polygons')).map((f) => f.geometry.coordinates), [[left]]);
		assert.deepEqual((await map.shown('polygons'))[0].geometry.coordinates.slice(1), [right], 'the hole under edit leaves its outline');

		await map.drag('[data-vertex="0"]', 12, -12); // into the hole
		await map.page.locator('[data-midpoint="3"]').waitFor();
		const reshaped = (await map.shown('aux-polygons'))[0].geometry.coordinates[0];
		assert.equal(reshaped.length, 5, 'a vertex drag inserts nothing');
		assert.ok(reshaped[0][0] > left[0][0] && reshaped[0][1] > left[0][1], 'the vertex moved up and right');
		assert.deepEqual(reshaped[4], reshaped[0], 'the hole ring stays closed');
		assert.deepEqual(reshaped.slice(1, 4), left.slice(1, 4));

		// Taking up the other hole puts the reshaped one back first.
		await map.click(at(1, 0));
		await map.page.waitForFunction(() => window.__maplibre.getSource('aux-polygons').serialize().data.features[0]?.geometry.coordinates[0][0][0] > 0);
		assert.deepEqual((await map.shown('polygons'))[0].geometry.coordinates.slice(1), [reshaped]);
		assert.equal(await polygonEvents(map), 0, 'nothing is reported before the tool ends');

		await map.tool('编辑洞');
		const reported = await map.nextPolygonEvent(1);
		assert.equal(reported.properties.id, map.ids[0]);
		assert.deepEqual(reported.geometry.coordinates, [square(...CENTRE, 2 * D).geometry.coordinates[0], reshaped, right]);
		assert.ok(!inside(at(-1, 0), reported) && !inside(at(1, 0), reported) && inside(at(0, 0), reported));
		assert.equal(await sketchMarkers(map), 0, 'the sketch is cleared');
		assert.equal(await polygonEvents(map), 1);
		assert.deepEqual(map.errors, []);
		await map.close();
	});
});

describe('touch input of the sketch tools', () => {
	/**
	 * Taps a vertex and waits until the sketch shows it, so a busy machine
	 * cannot run taps together.
	 */
	async function tapVertex(map, p) {
		const before = await sketchMarkers(map);
		await map.tap(p);
		await map.page.waitForFunction(
			([selector, n]) => document.querySelectorAll(selector).length > n,
			[SKETCH_MARKER, before]
		);
	}

	/**
	 * Holds a finger on the point at least as long as a long press needs and
	 * until the finish has reached the host, then lifts it. Waiting for the
	 * host call rather than a fixed time keeps a busy page, whose timer may
	 * run late, from seeing the lift first.
	 */
	async function longPress(map, p) {
		const before = map.geometryCalls().length;
		await map.touchStart(p);
		await map.page.waitForTimeout(HELD_MS);
		for (let waited = 0; map.geometryCalls().length === before && waited < HANG_MS; waited += 50) await map.page.waitForTimeout(50);
		await map.touchEnd();
	}

	/** Taps the points, then holds a finger on the last one. */
	async function tapsThenLongPress(map, points) {
		for (const p of points.slice(0, -1)) await tapVertex(map, p);
		await longPress(map, points[points.length - 1]);
	}

	test('draw: taps place vertices, a long press finishes the outline at the pressed point', async () => {
		const map = await openMap('project_touch_draw', [], { touch: true });
		await map.tool('绘制');
		const corners = [at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)];
		await tapsThenLongPress(map, corners);
		const drawn = await map.nextPolygonEvent(1);
		const ring = drawn.geometry.coordinates[0];
		assert.equal(ring.length, 5, 'three tapped vertices, the pressed one and the closing position');
		assertHasVertices(ring, corners, 'the drawn outline');
		assert.deepEqual(map.geometryCalls(), ['is_valid', 'check_and_fix_overlapped'], 'the outline is finished once');
		assert.equal(await map.page.getByRole('button', { name: '绘制', exact: true }).isDisabled(), true);

		// The long press leaves no claim on a later mouse click: a trim by mouse gets its first point.
		// The map may now fit the new outline, whose upper edge then lies under the
		// toolbar: the stroke cuts the lower right corner, clear of the toolbar and
		// of the project pin at the centre.
		await map.tool('裁剪');
		await freehand(map, [at(0.3, -0.3), at(1.05, -0.3), at(1.05, -1.05), at(0.3, -1.05)]);
		const trimmed = await map.nextPolygonEvent(2);
		assert.ok(trimmed && !inside(at(0.6, -0.6), trimmed) && inside(at(-0.5, 0.5), trimmed) && inside(at(0.5, 0.5), trimmed), JSON.stringify(trimmed));
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('draw: taps and a wandering finger do not finish; a refused long press leaves no stray vertex', async () => {
		const map = await openMap('project_touch_cancel', [], { touch: true });
		await map.tool('绘制');
		// A bow tie: the host refuses it.
		await tapVertex(map, at(-1, -1));
		await tapVertex(map, at(1, 1));
		await tapVertex(map, at(1, -1));
		await map.page.waitForTimeout(HELD_MS);
		assert.equal(await sketchMarkers(map), 3, 'each tap is a vertex, none finishes');

		// The browser hides smaller moves from the page until the finger leaves its tap area.
		const pressed = await map.screen(at(-1, 1));
		await map.touchesAt([
			['touchStart', pressed],
			['touchMove', { x: pressed.x + 20, y: pressed.y }]
		]);
		await map.page.waitForTimeout(HELD_MS);
		await map.touchEnd();
		assert.deepEqual(map.geometryCalls(), [], 'a finger that moved away does not finish');

		await longPress(map, at(-1, 1));
		await map.page.getByText('当前图形不合法').waitFor();
		const checked = map.host.calls.find((c) => c.cmd === 'is_valid');
		assertNear(JSON.parse(checked.args.szGeometry).geometry.coordinates[0][3], at(-1, 1), 'the finish uses the pressed point');
		await map.page.waitForTimeout(500); // the click the browser sends after the lift
		assert.equal(await sketchMarkers(map), 0, 'the sketch is cleared and the lift adds no vertex to a new one');
		assert.deepEqual(await map.shown('aux-lines'), []);
		assert.deepEqual(map.geometryCalls(), ['is_valid']);
		assert.equal(await polygonEvents(map), 0);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	test('hole: taps inside the parcel and a long press cut the hole', async () => {
		const map = await openMap('project_touch_hole', [holed()], { touch: true });
		await map.select(map.ids[0]);
		await map.tool('挖洞');
		const corners = [at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)];
		await tapsThenLongPress(map, corners);
		const cut = await map.nextPolygonEvent(1);
		assert.equal(cut.properties.id, map.ids[0]);
		assert.equal(cut.geometry.coordinates.length, 2, 'outer ring and one hole');
		const sorted = (ring) => ring.slice(1).map(String).sort();
		assert.deepEqual(sorted(cut.geometry.coordinates[0]), sorted(holed().geometry.coordinates[0]), 'the outer ring keeps its vertices');
		assert.ok(!inside(at(0, 0), cut) && inside(at(1.5, 1.5), cut));
		assertHasVertices(cut.geometry.coordinates[1], corners, 'the hole');
		assert.deepEqual(map.geometryCalls(), ['polygon_hole']);
		assert.deepEqual(map.errors, []);
		await map.close();
	});

	const freehandCases = [
		{
			label: '裁剪',
			path: [at(0.5, 0.5), at(1.5, 0.5), at(1.5, 1.5), at(0.5, 1.5)],
			command: 'difference',
			check: (outline) => !inside(at(0.8, 0.8), outline) && inside(at(-0.5, -0.5), outline)
		},
		{
			label: '扩边',
			path: [at(0.5, -0.5), at(2, -0.5), at(2, 0.5), at(0.5, 0.5)],
			command: 'merge_multi_polygon',
			check: (outline) => inside(at(1.5, 0), outline) && inside(at(-0.7, 0), outline)
		}
	];
	for (const { label, path, command, check } of freehandCases) {
		test(`${label} by finger: the stroke is the shape, the map does not pan, lifting finishes`, async () => {
			const map = await openMap(`project_touch_${command}`, [square(...CENTRE)], { touch: true });
			await map.select(map.ids[0]);
			await map.tool(label);
			const centre = () => map.page.evaluate(() => window.__maplibre.getCenter().toArray());
			const before = await centre();
			await map.touchStart(path[0]);
			// Each move waits for the previous one to be drawn and for the sampling
			// interval to pass, so a busy machine cannot merge two moves into one.
			for (const [i, p] of path.slice(1).entries()) {
				await map.page.waitForTimeout(130);
				await map.touchMove(p);
				await waitForSketchLines(map.page, i + 1);
			}
			assert.deepEqual(await centre(), before, 'the finger draws instead of panning');
			assert.equal((await map.shown('aux-lines')).length, path.length - 1, 'one sampled line per move');
			await map.touchEnd();
			const changed = await map.nextPolygonEvent(1);
			assert.equal(changed.properties.id, map.ids[0]);
			assert.ok(check(changed), JSON.stringify(changed.geometry));
			assert.ok(map.geometryCalls().includes(command));
			assert.deepEqual(map.errors, []);
			await map.close();
		});
	}
});

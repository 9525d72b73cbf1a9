// Panning as a user does it: the mouse pressed on the map, dragged, rested and
// let go, eight times, walking around the place the view started at. Each drag
// is timed from the press until the map is still with everything in view drawn.

/** Drags in screen pixels: a walk around the starting view, mostly onto ground not yet seen. */
export const DRAGS = [
	[350, 0],
	[0, 250],
	[-350, 0],
	[-350, 0],
	[0, -250],
	[0, -250],
	[350, 0],
	[350, 0]
];
/** Pointer positions sent per drag. */
const STEPS = 12;
/**
 * The hand rests this long before letting go. The renderer flings the map on
 * when the pointer was still moving in the last 160 ms; a rest lets every drag
 * end where it was let go, so both pages travel the same way.
 */
export const REST_MS = 170;

/** In the page: resolves at the renderer's next idle (still, with every tile in view drawn), forcing a frame so one comes. */
export function idleScript() {
	window.__idle = (m) =>
		new Promise((resolve) => {
			// Nothing of the event goes back: a caller outside the page would copy the whole map.
			m.once('idle', () => resolve());
			m.triggerRepaint();
		});
}

/**
 * Drags the map of `page` (its renderer at `window.__maplibre`); gives the page
 * clock's start and end, and each drag's time until the pointer was let go and
 * until the map was still again (ms).
 */
export async function dragPan(page) {
	const box = await page.locator('.maplibregl-canvas').boundingBox();
	const cx = box.x + box.width / 2;
	const cy = box.y + box.height / 2;
	const start = await page.evaluate(() => performance.now());
	const drags = [];
	for (const [dx, dy] of DRAGS) {
		await page.mouse.move(cx - dx / 2, cy - dy / 2);
		const pressed = Date.now();
		await page.mouse.down();
		await page.mouse.move(cx + dx / 2, cy + dy / 2, { steps: STEPS });
		const moved = Date.now() - pressed;
		await page.waitForTimeout(REST_MS);
		await page.mouse.up();
		await page.evaluate(() => window.__idle(window.__maplibre));
		drags.push({ moved, still: Date.now() - pressed });
	}
	const end = await page.evaluate(() => performance.now());
	return { start, end, drags };
}

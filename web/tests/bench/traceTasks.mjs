// Main-thread task lengths from a DevTools performance trace, shared by the
// page benchmarks.
import { setTimeout as sleep } from 'node:timers/promises';

/**
 * Main-thread task lengths (ms) of a trace taken around `work`. With `top`, also
 * prints what the `top` longest tasks spent their time on (events over 5 ms).
 */
export async function taskLengths(browser, page, work, { top = 0, label = '' } = {}) {
	await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
	await work();
	const trace = JSON.parse((await browser.stopTracing()).toString());
	const events = trace.traceEvents ?? trace;
	const names = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
	const main = (e) => names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain';
	const tasks = events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && main(e));
	for (const task of [...tasks].sort((a, b) => b.dur - a.dur).slice(0, top)) {
		const inner = events
			.filter((e) => e.ph === 'X' && main(e) && e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur && e.dur > 5000)
			.filter((e) => !/GC|Major concurrent/.test(e.name))
			.map((e) => `${e.name}${e.args?.data?.functionName ? ':' + e.args.data.functionName : ''}${e.args?.data?.type ? ':' + e.args.data.type : ''} ${(e.dur / 1000).toFixed(1)}`);
		console.log(`${label}task ${(task.dur / 1000).toFixed(1)} ms: ${inner.join(', ')}`);
	}
	return tasks.map((e) => e.dur / 1000);
}

/** Count, median, 95th percentile and longest of task lengths. */
export function summary(lengths) {
	const sorted = [...lengths].sort((a, b) => a - b);
	const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0);
	return { tasks: sorted.length, median: +at(0.5).toFixed(2), p95: +at(0.95).toFixed(2), longest: +(sorted.at(-1) ?? 0).toFixed(1) };
}

const twoFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** Wheel-scrolls the scroller under `selector` to its end in `steps` steps, then jumps back to the top as the scroll bar does. */
export async function scrollThrough(page, selector, steps = 120) {
	const box = await page.locator(selector).boundingBox();
	await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
	const height = await page.locator(selector).evaluate((s) => s.scrollHeight);
	const step = Math.max(200, Math.ceil(height / steps));
	for (let i = 0; i < steps; i++) {
		await page.mouse.wheel(0, step);
		await twoFrames(page);
	}
	await page.locator(selector).evaluate((s) => (s.scrollTop = 0));
	await twoFrames(page);
	// Long-task entries and trace events of the last frame arrive after it.
	await sleep(50);
}

/**
 * Runs `work` under the V8 sampling profiler and prints the `top` functions by
 * time spent in them (self) and by time under them (total).
 */
export async function profileTop(page, work, { top = 15, label = '' } = {}) {
	const session = await page.context().newCDPSession(page);
	await session.send('Profiler.enable');
	await session.send('Profiler.setSamplingInterval', { interval: 200 });
	await session.send('Profiler.start');
	await work();
	const { profile } = await session.send('Profiler.stop');
	await session.detach();
	const byId = new Map(profile.nodes.map((n) => [n.id, n]));
	const parent = new Map();
	for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
	const interval = new Map();
	profile.samples.forEach((id, i) => interval.set(id, (interval.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000));
	const name = (n) => `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber + 1}:${n.callFrame.columnNumber + 1}`;
	const self = new Map();
	const total = new Map();
	for (const [id, ms] of interval) {
		const n = byId.get(id);
		self.set(name(n), (self.get(name(n)) ?? 0) + ms);
		const seen = new Set();
		for (let at = id; at !== undefined; at = parent.get(at)) {
			const key = name(byId.get(at));
			if (seen.has(key)) continue;
			seen.add(key);
			total.set(key, (total.get(key) ?? 0) + ms);
		}
	}
	const list = (m) => [...m].sort((a, b) => b[1] - a[1]).slice(0, top).map(([k, ms]) => `    ${ms.toFixed(0).padStart(6)} ms  ${k}`).join('\n');
	console.log(`${label}self:\n${list(self)}\n${label}total:\n${list(total)}`);
}

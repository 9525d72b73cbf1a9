// Attributes a page's long tasks to the functions sampled in them: a V8 CPU
// profile (CDP Profiler) anchored to the page's clock by a function of known
// name that ran at a known performance.now().
const ANCHOR = '__profileAnchor';

/** In the page, right after the profiler started: busy for a moment under a name the profile shows. */
export function profileAnchor() {
	(function __profileAnchor() {
		const t = performance.now();
		while (performance.now() < t + 20);
		window.__anchorAt = t;
	})();
}

/** Top functions (own time and time with callees) of each task; `tasks` are {start, duration} in page time. */
export function tasksProfile(profile, { anchorAt, tasks, top = 10, label = '' }) {
	const byId = new Map(profile.nodes.map((n) => [n.id, n]));
	const parent = new Map();
	for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
	const name = (n) => {
		const f = n.callFrame;
		return `${f.functionName || '(anonymous)'} ${f.url ? f.url.split('/').pop() : ''}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
	};
	const times = [];
	let t = profile.startTime;
	for (let i = 0; i < profile.samples.length; i++) times.push((t += profile.timeDeltas[i]) / 1000);
	let offset = null;
	for (let i = 0; i < profile.samples.length && offset === null; i++) {
		for (let id = profile.samples[i]; id !== undefined; id = parent.get(id)) {
			if (byId.get(id).callFrame.functionName === ANCHOR) {
				offset = times[i] - anchorAt;
				break;
			}
		}
	}
	if (offset === null) return `  ${label}: the profile holds no anchor`;
	const lines = [];
	for (const task of tasks) {
		const from = task.start + offset;
		const to = from + task.duration;
		const own = new Map();
		const total = new Map();
		for (let i = 0; i < profile.samples.length; i++) {
			if (times[i] < from || times[i] > to) continue;
			const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
			const leaf = name(byId.get(profile.samples[i]));
			own.set(leaf, (own.get(leaf) ?? 0) + dt);
			const seen = new Set();
			for (let id = profile.samples[i]; id !== undefined; id = parent.get(id)) {
				const k = name(byId.get(id));
				if (seen.has(k) || k.startsWith('(root)')) continue;
				seen.add(k);
				total.set(k, (total.get(k) ?? 0) + dt);
			}
		}
		const list = (m) =>
			[...m]
				.sort((a, b) => b[1] - a[1])
				.slice(0, top)
				.map(([k, v]) => `      ${v.toFixed(0).padStart(6)} ms  ${k}`)
				.join('\n');
		lines.push(`  ${label} task at ${Math.round(task.start)} ms, ${Math.round(task.duration)} ms\n    own time:\n${list(own)}\n    with callees:\n${list(total)}`);
	}
	return lines.join('\n');
}

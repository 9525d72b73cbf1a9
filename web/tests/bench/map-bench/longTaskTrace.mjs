// Takes a page's main-thread tasks over a limit apart, from a DevTools trace:
// how much of each the thread ran on a CPU, how long it waited for the GPU
// process (a WebGL call that needs an answer), how long it was off the CPU
// for other reasons (a loaded machine), and which calls it spent that in.

/** Trace categories that hold the page's tasks, their WebGL waits and the GPU process's work. */
export const TRACE_CATEGORIES = [
	'devtools.timeline',
	'disabled-by-default-devtools.timeline',
	'toplevel',
	'blink',
	'gpu',
	'gpu.angle',
	'v8.execute'
];

/** Events the renderer's main thread emits while it waits for the GPU process to answer. */
const GPU_WAIT = /^CommandBufferProxyImpl::WaitForGetOffset|^CommandBufferProxyImpl::WaitForToken|^GpuChannelHost::CreateViewCommandBuffer$/;
/** The WebGL (or context) call a wait belongs to: the outermost event around it that names one. */
const GL_CALL = /^GLES2|^GLES2Implementation::|^GpuChannelHost::CreateViewCommandBuffer$/;

const ms = (us) => Math.round(us / 1000);

/**
 * One line per main-thread task longer than `limit` ms between `from` and `to`
 * (trace microseconds; all when omitted), with its waits on the GPU process
 * longer than `shown` ms named.
 */
export function longTasks(trace, { limit = 100, shown = 10, from = -Infinity, to = Infinity } = {}) {
	const events = trace.traceEvents ?? trace;
	const names = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
	const isMain = (e) => names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain';
	const complete = events.filter((e) => e.ph === 'X' && typeof e.dur === 'number' && isMain(e));
	const tasks = complete.filter((e) => e.name === 'RunTask' && e.dur > limit * 1000 && e.ts >= from && e.ts <= to);
	return tasks.map((task) => {
		const inside = complete.filter((e) => e !== task && e.pid === task.pid && e.tid === task.tid && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur);
		const waits = inside.filter((e) => GPU_WAIT.test(e.name));
		// Nested waits (a context creation's own waits) count once.
		const outer = waits.filter((w) => !waits.some((o) => o !== w && o.ts <= w.ts && o.ts + o.dur >= w.ts + w.dur));
		const waited = outer.reduce((sum, e) => sum + e.dur, 0);
		const calls = outer
			.filter((w) => w.dur > shown * 1000)
			.map((w) => {
				const call = inside
					.filter((e) => GL_CALL.test(e.name) && e.ts <= w.ts && e.ts + e.dur >= w.ts + w.dur)
					.sort((a, b) => b.dur - a.dur)[0];
				return `${call?.name ?? w.name} ${ms(call?.dur ?? w.dur)} ms`;
			});
		const cpu = task.tdur ?? task.dur;
		return {
			at: task.ts,
			duration: ms(task.dur),
			cpu: ms(cpu),
			gpuWait: ms(waited),
			offCpu: Math.max(0, ms(task.dur - cpu - waited)),
			calls
		};
	});
}

export const describeTask = (t) =>
	`${t.duration} ms task: ${t.cpu} ms on the CPU, ${t.gpuWait} ms waiting for the GPU process` +
	`${t.calls.length ? ` (${t.calls.join(', ')})` : ''}, ${t.offCpu} ms off the CPU`;

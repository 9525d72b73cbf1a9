/** Gives the thread back: the rest runs in a task of its own, after what is waiting (input, drawing). */
export const nextTask = (): Promise<void> => new Promise<void>((resolve) => setTimeout(resolve, 0));

type PostTask = (task: () => void, options: { priority: 'user-blocking' }) => Promise<void>;

/**
 * Gives the thread back for a moment only: the rest runs in a task of its own
 * that goes before the other waiting tasks (timers, workers' answers), which
 * pile up behind the frames of an animation. Where the browser has no task
 * priorities, as `nextTask`.
 */
export function soonTask(): Promise<void> {
	const scheduler = (globalThis as { scheduler?: { postTask?: PostTask } }).scheduler;
	if (!scheduler?.postTask) return nextTask();
	return scheduler.postTask(() => {}, { priority: 'user-blocking' });
}

/** How long a loop over many items keeps the page's thread before letting input in. */
const SLICE_MS = 25;

/** A function to await between steps of a long loop: gives up the turn every `SLICE_MS`. */
export function turnTaker(): () => Promise<void> | void {
	let since = performance.now();
	return () => {
		if (performance.now() - since < SLICE_MS) return;
		return nextTask().then(() => {
			since = performance.now();
		});
	};
}

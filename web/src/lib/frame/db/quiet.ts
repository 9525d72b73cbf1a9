// Background work of the stores (saving the key index) waits for the page to be
// quiet: no store being read, and the browser idle. A page opening right after
// the first sync reads every store at once and draws what it read; a save taking
// its turns then lengthens that opening for nothing, as the save is only wanted
// at the next start.

/** Reads of any store under way, and when the last one ended. */
let readsOpen = 0;
let lastRead = -Infinity;

/** Counts `work` as a read of a store while it runs. */
export function reading<T>(work: () => Promise<T>): Promise<T> {
	readsOpen++;
	return work().finally(() => {
		readsOpen--;
		lastRead = performance.now();
	});
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

type IdleCallback = (callback: () => void, options: { timeout: number }) => number;

/** How long an idle turn waits at most: a page that is never idle still gets its save. */
const IDLE_TIMEOUT_MS = 2000;

/** Settles when the browser is next idle (at a new task where it has no idle periods). */
function idle(): Promise<void> {
	const requestIdle = (globalThis as { requestIdleCallback?: IdleCallback }).requestIdleCallback;
	if (!requestIdle) return sleep(0);
	return new Promise((resolve) => requestIdle(() => resolve(), { timeout: IDLE_TIMEOUT_MS }));
}

/** Settles once no store has been read for `ms` and the browser is idle. */
export async function whenQuiet(ms: number): Promise<void> {
	for (;;) {
		const since = performance.now() - lastRead;
		if (readsOpen === 0 && since >= ms) return idle();
		await sleep(readsOpen > 0 ? Math.max(ms, 50) : ms - since);
	}
}

/** How long a step of background work keeps the page's thread. */
const SLICE_MS = 10;

/**
 * A function to await between steps of background work: every `SLICE_MS` it
 * gives the thread back until no store is being read and the browser is idle.
 */
export function quietTurnTaker(): () => Promise<void> | void {
	let since = performance.now();
	return () => {
		if (performance.now() - since < SLICE_MS) return;
		return whenQuiet(0).then(() => {
			since = performance.now();
		});
	};
}

// Data shared by the benchmark pages.

export { outline } from './outline.mjs';

/** Profiles a step of a benchmark page when its runner was asked to (BENCH_PROFILE). */
export const profile = async (name: string, on: boolean) =>
	(window as unknown as { benchProfile?: (name: string, on: boolean) => Promise<void> }).benchProfile?.(name, on);

/** Traces a step of a benchmark page: the second call gives its longest main-thread task, by length and by CPU time. */
export const traceTasks = async (name: string, on: boolean) =>
	(window as unknown as { benchTrace?: (name: string, on: boolean) => Promise<{ longestTaskMs: number; longestTaskCpuMs: number } | null> }).benchTrace?.(
		name,
		on
	);

/** The page's JavaScript heap in use after a full garbage collection, in MB (-1 where the runner cannot tell). */
export const heapMB = async () =>
	(await (window as unknown as { benchHeap?: () => Promise<number> }).benchHeap?.()) ?? -1;

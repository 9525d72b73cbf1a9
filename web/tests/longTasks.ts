// The longest main-thread task of a benchmark step, from the browser's long-task entries.
let longest = 0;
new PerformanceObserver((list) => {
	for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
}).observe({ entryTypes: ['longtask'] });

/** Resets and reads the longest main-thread task seen since the last call. */
export async function stall(): Promise<number> {
	await new Promise((resolve) => setTimeout(resolve, 50));
	const value = longest;
	longest = 0;
	return Math.round(value);
}

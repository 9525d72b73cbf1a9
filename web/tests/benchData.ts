// Data shared by the benchmark pages.

/** A parcel outline of 40 vertices on a 100-column grid, the i-th of a project. */
export function outline(i: number, parcelId: string) {
	const ring = Array.from({ length: 40 }, (_, k) => [
		118 + (i % 100) / 100 + Math.cos((k / 40) * 2 * Math.PI) / 1000,
		26 + Math.floor(i / 100) / 100 + Math.sin((k / 40) * 2 * Math.PI) / 1000
	]);
	ring.push(ring[0]);
	return { type: 'Feature', properties: { id: parcelId, jUid: 'u1' }, geometry: { type: 'Polygon', coordinates: [ring] } };
}

/** Profiles a step of a benchmark page when its runner was asked to (BENCH_PROFILE). */
export const profile = async (name: string, on: boolean) =>
	(window as unknown as { benchProfile?: (name: string, on: boolean) => Promise<void> }).benchProfile?.(name, on);

/** Traces a step of a benchmark page: the second call gives its longest main-thread task, by length and by CPU time. */
export const traceTasks = async (name: string, on: boolean) =>
	(window as unknown as { benchTrace?: (name: string, on: boolean) => Promise<{ longestTaskMs: number; longestTaskCpuMs: number } | null> }).benchTrace?.(
		name,
		on
	);

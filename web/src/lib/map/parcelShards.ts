// The parcel set is spread over several GeoJSON sources of the renderer, each
// worked by a worker of its own. A source's worker indexes its whole set again
// whenever it takes a change (about two seconds for ten thousand outlines with
// the software renderer), so one source for a large project keeps the outlines
// off the map for that long after every part handed over, and an edit of one
// parcel costs as much. Spread over the workers, each indexes a share, at the
// same time as the others.
import { getWorkerCount, setWorkerCount } from 'maplibre-gl';
import { soonTask } from '$lib/frame/tasks';
import type { DiffSource, SourceDiff } from './parcelSource';

/** Workers the renderer may use: half the processors, at most this many. */
const MOST_WORKERS = 4;

/**
 * Asks the renderer for one worker per shard and returns the number of shards
 * (one per worker: a second share per worker halves each copy for a worker,
 * but the map then draws twice the layers, and panning gets slower). It has to
 * be asked before its first map is made, and the count holds for every map the
 * page makes.
 */
export function useShardWorkers(processors = globalThis.navigator?.hardwareConcurrency ?? 2): number {
	const count = Math.max(1, Math.min(MOST_WORKERS, Math.floor(processors / 2)));
	if (getWorkerCount() < count) setWorkerCount(count);
	return getWorkerCount();
}

/** The id of each shard's source: the first keeps the name the parcel source always had. */
export const shardSourceId = (shard: number): string => (shard === 0 ? 'polygons' : `polygons-${shard}`);

/** The shard a feature lives in, from its feature id: it stays there for as long as the source holds it. */
export const shardOf = (id: string | number, shards: number): number =>
	typeof id === 'number' ? Math.abs(id) % shards : 0;

/** One source to the parcel set's writer, spreading each change over the shards' sources. */
export class ShardedSource implements DiffSource {
	constructor(
		private readonly sources: DiffSource[],
		/** Between two shards' hand-overs the page gets its turn: each copies its share for its worker. */
		private readonly pause: () => Promise<void> = soonTask
	) {}

	async updateData(diff: SourceDiff): Promise<void> {
		const n = this.sources.length;
		const parts: SourceDiff[] = this.sources.map(() => (diff.removeAll ? { removeAll: true, add: [] } : { add: [], remove: [] }));
		for (const feature of diff.add ?? []) parts[shardOf(feature.id ?? 0, n)].add!.push(feature);
		for (const id of diff.remove ?? []) parts[shardOf(id, n)].remove!.push(id);
		const taken: Promise<unknown>[] = [];
		for (let shard = 0; shard < n; shard++) {
			const part = parts[shard];
			if (!part.removeAll && part.add!.length === 0 && part.remove!.length === 0) continue;
			if (taken.length > 0) await this.pause();
			const handedOver = this.sources[shard].updateData(part);
			// A shard failing while the next is still waiting its turn is answered below, with the rest.
			handedOver.catch(() => {});
			taken.push(handedOver);
		}
		await Promise.all(taken);
	}
}

import { describe, expect, it } from 'vitest';
import type { Feature } from 'geojson';
import { ParcelSource, type SourceDiff } from './parcelSource';
import { ShardedSource, shardOf } from './parcelShards';

/** A stand-in for one of the renderer's sources: removals, then additions. */
class Shard {
	held = new Map<string | number, Feature>();
	failNext = false;
	constructor(private readonly log: string[], private readonly name: string) {}

	async updateData(diff: SourceDiff): Promise<void> {
		this.log.push(this.name);
		if (diff.removeAll) this.held.clear();
		if (this.failNext) {
			this.failNext = false;
			throw new Error('worker failed');
		}
		for (const id of diff.remove ?? []) this.held.delete(id);
		for (const f of diff.add ?? []) this.held.set(f.id!, f);
	}
}

const outline = (id: string, x = 0): Feature => ({
	type: 'Feature',
	properties: { id },
	geometry: { type: 'Polygon', coordinates: [[[x, 0], [x + 1, 0], [x + 1, 1], [x, 0]]] }
});

function setUp(count = 3) {
	const log: string[] = [];
	const shards = Array.from({ length: count }, (_, i) => new Shard(log, `shard ${i}`));
	const sharded = new ShardedSource(shards, async () => void log.push('pause'));
	const source = new ParcelSource(() => sharded, { pause: async () => {} });
	/** Parcel ids over all shards (a parcel twice shows twice), each shard holding only its own features. */
	const shown = () => {
		shards.forEach((shard, i) => [...shard.held.keys()].forEach((id) => expect(shardOf(id, count)).toBe(i)));
		return shards.flatMap((shard) => [...shard.held.values()].map((f) => f.properties!.id)).sort();
	};
	return { log, shards, source, shown };
}

describe('parcel set spread over several sources', () => {
	it('shows exactly the wanted parcels through loads, reloads with changed outlines and removals', async () => {
		const { source, shown } = setUp();
		const first = ['a', 'b', 'c', 'd', 'e'].map((id) => outline(id));
		await source.show(first);
		expect(shown()).toEqual(['a', 'b', 'c', 'd', 'e']);
		// A reload: new objects, b and d reshaped (their new features may live in another shard), e gone.
		const reload = [outline('a'), outline('b', 5), outline('c'), outline('d', 7)];
		await source.show(reload);
		expect(shown()).toEqual(['a', 'b', 'c', 'd']);
		await source.show([...reload, outline('f')]);
		expect(shown()).toEqual(['a', 'b', 'c', 'd', 'f']);
	});

	it('gives the page its turn between two shards and starts afresh in every shard after one failed', async () => {
		const { log, shards, source, shown } = setUp();
		const parcels = ['a', 'b', 'c', 'd'].map((id) => outline(id));
		shards[1].failNext = true;
		await expect(source.show(parcels)).rejects.toThrow('worker failed');
		expect(log.slice(0, 5)).toEqual(['shard 0', 'pause', 'shard 1', 'pause', 'shard 2']);
		log.length = 0;
		await source.show(parcels);
		expect(log.filter((l) => l !== 'pause')).toEqual(['shard 0', 'shard 1', 'shard 2']);
		expect(shown()).toEqual(['a', 'b', 'c', 'd']);
	});
});

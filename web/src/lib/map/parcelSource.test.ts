import { describe, expect, it } from 'vitest';
import type { Feature } from 'geojson';
import { MOST_PART_GROWTH, ParcelSource, type SourceDiff } from './parcelSource';
import { nameFeature, parcelFeatureKey } from './parcelLayers';

/** A stand-in for the renderer's source: applies each diff as the renderer does (removals, then additions). */
class FakeSource {
	held = new Map<string | number, Feature>();
	diffs: SourceDiff[] = [];
	/** Parcel ids shown twice or not at all after each diff, to catch a parcel blinking out or doubling. */
	shownAfter: string[][] = [];

	/** The next update fails (as the renderer's worker may), after taking part of it. */
	failNext = false;

	async updateData(diff: SourceDiff): Promise<void> {
		this.diffs.push(diff);
		if (diff.removeAll) this.held.clear();
		if (this.failNext) {
			this.failNext = false;
			this.held.set('stray', outline('stray'));
			throw new Error('worker failed');
		}
		for (const id of diff.remove ?? []) this.held.delete(id);
		for (const f of diff.add ?? []) this.held.set(f.id!, f);
		this.shownAfter.push(this.parcels());
	}

	parcels(): string[] {
		return [...this.held.values()].map((f) => String(f.properties?.id)).sort();
	}

	geometries(): unknown[] {
		return [...this.held.values()].map((f) => f.geometry);
	}
}

/** A parcel outline of `n` + 1 positions. */
const outline = (id: string, n = 4, x = 0): Feature => ({
	type: 'Feature',
	properties: { id },
	geometry: { type: 'Polygon', coordinates: [Array.from({ length: n + 1 }, (_, k) => [x + k, k % 2])] }
});

function setup(perPart = 20) {
	const target = new FakeSource();
	const source = new ParcelSource(() => target, { perPart, pause: () => Promise.resolve() });
	return { target, source };
}

const ids = (n: number, prefix = 'p') => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

describe('parcel source writes', () => {
	it('hands a large set over in parts that double from the position budget up to a limit, each outline once, and a small change after it alone', async () => {
		const { target, source } = setup(20);
		const set = ids(200).map((id) => outline(id)); // 5 positions each: four in the first part
		await source.show(set);
		const limit = (20 * MOST_PART_GROWTH) / 5;
		expect(target.diffs.map((d) => d.add?.length)).toEqual([4, 8, 16, 32, 64, limit, 200 - 124 - limit].filter((n) => n > 0));
		expect(target.parcels()).toEqual(ids(200).sort());
		const sentIds = target.diffs.flatMap((d) => d.add!.map((f) => f.id));
		expect(new Set(sentIds).size).toBe(200);
		// What the renderer keeps is its own object; the outline's geometry is shared, not copied.
		expect(target.diffs[0].add![0]).not.toBe(set[0]);
		expect(target.diffs[0].add![0].geometry).toBe(set[0].geometry);
		// Only the first part, into the empty source, clears it: the others add to what it holds.
		expect(target.diffs.map((d) => !!d.removeAll)).toEqual(target.diffs.map((_, i) => i === 0));

		// A later small write starts again from the budget and sends only what changed.
		const sent = target.diffs.length;
		const moved = outline('p7', 4, 50);
		await source.show([...set.slice(0, 7), moved, ...set.slice(8), outline('new')]);
		expect(target.diffs.length).toBe(sent + 1);
		expect(target.diffs.at(-1)!.add!.map((f) => f.properties!.id).sort()).toEqual(['new', 'p7']);
		expect(target.diffs.at(-1)!.remove).toHaveLength(1);
		expect(target.diffs.at(-1)!.removeAll).toBeUndefined();

		// Emptied, the source takes the next outlines with the order to clear it again.
		await source.show([]);
		await source.show([outline('again')]);
		expect(target.diffs.at(-1)!.removeAll).toBe(true);
		expect(target.parcels()).toEqual(['again']);
	});

	it('always sends an outline larger than the budget, alone', async () => {
		const { target, source } = setup(20);
		await source.show([outline('big', 50), outline('small')]);
		expect(target.diffs.map((d) => d.add!.map((f) => f.properties!.id))).toEqual([['big'], ['small']]);
	});

	it('sends nothing when the set is written again unchanged, and only the difference after a change', async () => {
		const { target, source } = setup(100);
		const set = ids(5).map((id) => outline(id));
		await source.show(set);
		const sent = target.diffs.length;
		await source.show([...set]);
		expect(target.diffs.length).toBe(sent);

		const added = outline('new');
		await source.show([...set.slice(1), added]);
		const last = target.diffs.at(-1)!;
		expect(last.add!.map((f) => f.properties!.id)).toEqual(['new']);
		expect(last.remove).toHaveLength(1);
		expect(target.parcels()).toEqual([...ids(5).slice(1), 'new'].sort());
	});

	it('replaces a reloaded set parcel by parcel, so no parcel is ever missing or shown twice', async () => {
		const { target, source } = setup(20);
		await source.show(ids(12).map((id) => outline(id)));
		target.shownAfter = [];
		// A reload: new outline objects for the same parcels, less one, plus one.
		const reloaded = [...ids(11).map((id) => outline(id, 4, 100)), outline('p99', 4, 100)];
		await source.show(reloaded);
		expect(target.shownAfter.length).toBeGreaterThan(1);
		const expectedEachTime = (parcels: string[]) => parcels.filter((p) => p !== 'p11');
		for (const shown of target.shownAfter) {
			expect(new Set(shown).size).toBe(shown.length);
			expect(shown.filter((p) => p !== 'p99')).toEqual(expectedEachTime(ids(12)).sort());
		}
		expect(target.parcels()).toEqual([...ids(11), 'p99'].sort());
		expect(target.geometries().every((g) => (g as { coordinates: number[][][] }).coordinates[0][0][0] === 100)).toBe(true);
	});

	it('sends nothing for reloaded outlines that are as they were, which keep their features; only changed and new ones go over', async () => {
		const { target, source } = setup(20);
		await source.show(ids(12).map((id) => outline(id)));
		const featureOf = new Map([...target.held].map(([fid, f]) => [f.properties!.id, fid]));
		const sent = target.diffs.length;
		// A reload: new, equal objects for eleven parcels; p3 moved, p5 has another property, p11 gone, p99 new.
		const reloaded = ids(11).map((id) => (id === 'p3' ? outline(id, 4, 7) : outline(id)));
		reloaded[5].properties = { ...reloaded[5].properties, jUid: 'u2' };
		reloaded.push(outline('p99'));
		await source.show(reloaded);
		const diffs = target.diffs.slice(sent);
		expect(diffs.flatMap((d) => d.add!.map((f) => f.properties!.id)).sort()).toEqual(['p3', 'p5', 'p99']);
		expect(target.parcels()).toEqual([...ids(11), 'p99'].sort());
		for (const parcel of ['p0', 'p4', 'p10']) expect(source.featureIdOf(reloaded[Number(parcel.slice(1))])).toBe(featureOf.get(parcel));
		expect(source.featureIdOf(reloaded[3])).not.toBe(featureOf.get('p3'));

		// The same set once more sends nothing; an outline of it changed in place goes over again.
		const count = target.diffs.length;
		await source.show([...reloaded]);
		expect(target.diffs.length).toBe(count);
		source.changed(reloaded[0]);
		(reloaded[0].geometry as { coordinates: number[][][] }).coordinates[0][1] = [9, 9];
		await source.show([...reloaded]);
		expect(target.diffs.at(-1)!.add!.map((f) => f.properties!.id)).toEqual(['p0']);
		// A new object repeating the changed outline's former shape is not taken for it.
		await source.show([outline('p0'), ...reloaded.slice(1)]);
		expect(target.diffs.at(-1)!.add!.map((f) => f.properties!.id)).toEqual(['p0']);
		expect(target.geometries()).toContainEqual(outline('p0').geometry);
	});

	it('sends an outline announced as changed in place again with every write while it is shown', async () => {
		const { target, source } = setup(100);
		const a = outline('a');
		const b = outline('b');
		await source.show([a, b]);
		source.changed(a);
		for (let step = 0; step < 3; step++) {
			(a.geometry as { coordinates: number[][][] }).coordinates[0][1] = [step, step];
			const before = target.diffs.length;
			await source.show([a, b]);
			expect(target.diffs.length).toBe(before + 1);
			expect(target.diffs.at(-1)!.add!.map((f) => f.properties!.id)).toEqual(['a']);
		}
		// Once it has left the set it is no longer sent again.
		await source.show([b]);
		const before = target.diffs.length;
		await source.show([b]);
		expect(target.diffs.length).toBe(before);
	});

	it('ends with the newest set when writes come while a large one is still going over', async () => {
		const { target, source } = setup(10);
		const first = ids(10).map((id) => outline(id));
		const done = source.show(first);
		const second = [first[0], outline('late')];
		const alsoDone = source.show(second);
		await Promise.all([done, alsoDone]);
		expect(target.parcels()).toEqual(['late', 'p0']);
	});

	it('sends the outlines nearest to the view first', async () => {
		const target = new FakeSource();
		const source = new ParcelSource(() => target, { perPart: 5, pause: () => Promise.resolve(), centre: () => [30, 0] });
		await source.show([0, 10, 20, 30, 40].map((x) => outline(`at${x}`, 4, x)));
		expect(target.diffs.flatMap((d) => d.add!.map((f) => f.properties!.id))).toEqual(['at30', 'at20', 'at40', 'at10', 'at0']);
		expect(target.diffs[0].add).toHaveLength(1);
	});

	it('starts the source afresh at the next write after a part failed', async () => {
		const { target, source } = setup(100);
		const a = outline('a');
		const b = outline('b');
		await source.show([a]);
		target.failNext = true;
		await expect(source.show([a, b])).rejects.toThrow('worker failed');
		await source.show([a, b]);
		expect(target.diffs.at(-1)!.removeAll).toBe(true);
		expect(target.parcels()).toEqual(['a', 'b']);
	});

	it("keeps a parcel's outline and its name apart in one source: a reload sends only what changed of each, and a removal takes both", async () => {
		const target = new FakeSource();
		const source = new ParcelSource(() => target, { pause: () => Promise.resolve(), keyOf: parcelFeatureKey });
		const name = (id: string, label: string) => nameFeature({ id, lng: 0.5, lat: 0.5, index: 1, label });
		const parcels = ids(3);
		await source.show([...parcels.map((id) => outline(id)), ...parcels.map((id) => name(id, '甲'))]);
		expect(target.held.size).toBe(6);
		const sent = target.diffs.length;
		// A reload in which p1's right holder was renamed: only its name goes over, in place of the old one.
		await source.show([...parcels.map((id) => outline(id)), ...parcels.map((id) => name(id, id === 'p1' ? '乙' : '甲'))]);
		expect(target.diffs.slice(sent).flatMap((d) => d.add!.map((f) => [f.properties!.id, f.geometry.type]))).toEqual([['p1', 'Point']]);
		expect(target.diffs.at(-1)!.remove).toHaveLength(1);
		const shown = (type: string) => [...target.held.values()].filter((f) => f.geometry.type === type);
		expect(shown('Polygon').map((f) => f.properties!.id).sort()).toEqual(parcels);
		expect(shown('Point').map((f) => [f.properties!.id, f.properties!.label]).sort()).toEqual([['p0', '甲'], ['p1', '乙'], ['p2', '甲']]);
		// A parcel gone takes its outline and its name.
		await source.show([outline('p0'), name('p0', '甲')]);
		expect(target.parcels()).toEqual(['p0', 'p0']);
	});

	it('waits for a source that is not there yet and writes nothing', async () => {
		let target: FakeSource | undefined;
		const source = new ParcelSource(() => target, { perPart: 100, pause: () => Promise.resolve() });
		await source.show([outline('a')]);
		target = new FakeSource();
		await source.show([outline('a')]);
		expect(target.parcels()).toEqual(['a']);
	});
});

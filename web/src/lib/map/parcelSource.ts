// Puts the parcel set into the map's GeoJSON source. The renderer copies what
// it is given for its worker on the page's main thread, one object at a time:
// a project of thousands of outlines handed over whole blocks the page for a
// second or more, and the set is written again after every edit. So the source
// is told only what changed since the last write (outlines added, removed, or
// announced as changed in place), and a large change goes over in parts, each
// in a task of its own, the next once the worker has taken the one before.
// A reload brings a new object for every outline, most of them as they were:
// such an outline takes over the feature of the one it replaces, and nothing
// goes over for it.
// The worker indexes its whole set again with every part it takes, so a part
// holds twice the positions of the one before: the first, nearest the view,
// is drawn soon, and the set is indexed a few times rather than once per part.
import type { Feature, Geometry } from 'geojson';
import { sameData } from '$lib/frame/sameData';
import { nextTask, turnTaker } from '$lib/frame/tasks';
import { parcelIdOf } from './geometry';

/** A change to the source's features, as the renderer takes it. */
export interface SourceDiff {
	/** Everything goes before the rest of the change. */
	removeAll?: boolean;
	add?: Feature[];
	remove?: (string | number)[];
}

/** The part of the renderer's GeoJSON source written to. */
export interface DiffSource {
	updateData(diff: SourceDiff): Promise<unknown>;
}

/** Positions handed over in a write's first part: a part costs the page some tens of milliseconds. */
export const POSITIONS_PER_PART = 6000;
/** A part holds at most this many times the first part's positions. */
export const MOST_PART_GROWTH = 16;
/** Outlines a write may work out and send at once, within the task that asks for it. */
const QUICK = 200;
/** Features looked at between two looks at the clock while a write is worked out. */
const TURN_CHECK = 1000;

/** Positions of an outline (rings of a Polygon or MultiPolygon); anything else counts as one. */
function positionCount(geometry: Geometry | null | undefined): number {
	let count = 0;
	if (geometry?.type === 'Polygon') for (const ring of geometry.coordinates) count += ring.length;
	else if (geometry?.type === 'MultiPolygon') {
		for (const polygon of geometry.coordinates) for (const ring of polygon) count += ring.length;
	}
	return Math.max(count, 1);
}

/** A position of the outline to rank it by (its first one), or null. */
function anchorOf(geometry: Geometry | null | undefined): number[] | null {
	if (geometry?.type === 'Polygon') return geometry.coordinates[0]?.[0] ?? null;
	if (geometry?.type === 'MultiPolygon') return geometry.coordinates[0]?.[0]?.[0] ?? null;
	return null;
}

/** What a write still has to send: worked out once per write, handed over part by part. */
interface Plan {
	write: number;
	add: Feature[];
	next: number;
	/** Positions the next part may hold. */
	budget: number;
	/** Parcels gone altogether: they leave with the first part. */
	remove: number[];
	/** A parcel's outlines being replaced, by parcel id: they leave with the part that brings the new one. */
	replaced: Map<string, number[]>;
	/** The first part clears the source. */
	afresh: boolean;
}


export class ParcelSource {
	/** Each outline object's feature id in the source. */
	private ids = new WeakMap<object, number>();
	private nextId = 1;
	/** What the source holds: feature id to the outline sent. */
	private held = new Map<number, Feature>();
	/** The feature id last sent for each parcel. */
	private heldByParcel = new Map<string, number>();
	/**
	 * Outlines announced as changed in place. Editing goes on changing them after
	 * the one announcement (a drag moves a neighbour's vertex at every step), so
	 * they go over again with every write for as long as they are shown.
	 */
	private touched = new Set<Feature>();
	private wanted: Feature[] = [];
	private writes = 0;
	private plan: Plan | null = null;
	private pumping: Promise<void> | null = null;
	/** A part failed: what the source holds is not known, so the next write starts it afresh. */
	private unknown = false;

	private readonly perPart: number;
	private readonly pause: () => Promise<void>;
	private readonly centre: () => [number, number] | null;
	private readonly keyOf: (feature: Feature | null | undefined) => string | null;

	constructor(
		private readonly source: () => DiffSource | undefined,
		options: {
			perPart?: number;
			/** Between parts the page gets its turn: the worker's answer and the next part are tasks of their own. */
			pause?: () => Promise<void>;
			/** Where the view is: the outlines nearest to it go first, so what is in view is drawn soonest. */
			centre?: () => [number, number] | null;
			/**
			 * What a feature stands for across reloads (a parcel's outline, by default
			 * its parcel id): a new object with the same key and data takes over the
			 * held feature, and one with new data replaces it in the same part.
			 */
			keyOf?: (feature: Feature | null | undefined) => string | null;
		} = {}
	) {
		this.perPart = options.perPart ?? POSITIONS_PER_PART;
		this.pause = options.pause ?? nextTask;
		this.centre = options.centre ?? (() => null);
		this.keyOf = options.keyOf ?? parcelIdOf;
	}

	/** The outline is about to change in place. */
	changed(outline: Feature | null | undefined): void {
		if (outline) this.touched.add(outline);
	}

	/** Makes the source show exactly these outlines; resolves once it does (or a newer write took over). */
	show(features: Feature[]): Promise<void> {
		this.wanted = features;
		this.writes++;
		this.pumping ??= this.pump().finally(() => (this.pumping = null));
		return this.pumping;
	}

	/** The outline's feature id in the source (whether it has gone over yet or not). */
	featureIdOf(outline: Feature): number {
		return this.idOf(outline);
	}

	private idOf(feature: Feature): number {
		let id = this.ids.get(feature);
		if (id === undefined) this.ids.set(feature, (id = this.unchangedHeld(feature) ?? this.nextId++));
		return id;
	}

	/** The feature of a held outline of the same parcel that this new outline object repeats; it now stands for it. */
	private unchangedHeld(feature: Feature): number | undefined {
		const parcel = this.keyOf(feature);
		const id = parcel === null ? undefined : this.heldByParcel.get(parcel);
		const old = id === undefined ? undefined : this.held.get(id);
		if (!old || this.touched.has(old)) return undefined;
		if (!sameData(old.geometry, feature.geometry) || !sameData(old.properties, feature.properties)) return undefined;
		this.hold(id!, feature);
		return id;
	}

	private hold(id: number, feature: Feature): void {
		this.held.set(id, feature);
		const parcel = this.keyOf(feature);
		if (parcel !== null) this.heldByParcel.set(parcel, id);
	}

	private release(id: number): void {
		const parcel = this.keyOf(this.held.get(id));
		if (parcel !== null && this.heldByParcel.get(parcel) === id) this.heldByParcel.delete(parcel);
		this.held.delete(id);
	}

	private async pump(): Promise<void> {
		for (let first = true; ; first = false) {
			// A small change goes over at once; a large one waits for the page's turn.
			if (!first || this.wanted.length > QUICK) await this.pause();
			const source = this.source();
			if (!source) return;
			if (!this.plan || this.plan.write !== this.writes) {
				this.plan = await this.makePlan();
				// Working out a large difference is a task's worth of its own.
				if (this.plan.add.length > QUICK) continue;
			}
			const diff = this.nextPart(this.plan);
			if (!diff) return;
			try {
				await source.updateData(diff);
			} catch (err) {
				this.unknown = true;
				this.plan = null;
				throw err;
			}
		}
	}

	/**
	 * The difference between the newest wanted set and what the source holds.
	 * A project's set is tens of thousands of features: the work gives the page
	 * its turn now and then, and a write arriving meanwhile makes the plan
	 * stale (the next round plans again).
	 */
	private async makePlan(): Promise<Plan> {
		const write = this.writes;
		const turn = turnTaker();
		const afresh = this.unknown;
		if (afresh) {
			this.held.clear();
			this.heldByParcel.clear();
			this.unknown = false;
		}
		const wantedIds = new Set<number>();
		const add: Feature[] = [];
		const wanted = this.wanted;
		for (let i = 0; i < wanted.length; i++) {
			if (i % TURN_CHECK === TURN_CHECK - 1) await turn();
			const feature = wanted[i];
			const id = this.idOf(feature);
			wantedIds.add(id);
			if (!this.held.has(id) || this.touched.has(feature)) add.push(feature);
		}
		for (const feature of this.touched) if (!wantedIds.has(this.idOf(feature))) this.touched.delete(feature);
		// The order matters only when the change goes over in more than one part.
		const centre = add.length > 1 && this.needsParts(add) ? this.centre() : null;
		if (centre) {
			const distance = new Map<Feature, number>();
			for (const feature of add) {
				const at = anchorOf(feature.geometry);
				distance.set(feature, at ? (at[0] - centre[0]) ** 2 + (at[1] - centre[1]) ** 2 : Infinity);
			}
			add.sort((a, b) => distance.get(a)! - distance.get(b)!);
		}
		// A parcel whose outline object was replaced (a reload) leaves in the same
		// part that brings its new outline, so it never blinks out.
		const addedParcels = new Set(add.map(this.keyOf).filter((p) => p !== null));
		const remove: number[] = [];
		const replaced = new Map<string, number[]>();
		let seen = 0;
		for (const [id, feature] of [...this.held]) {
			if (++seen % TURN_CHECK === 0) await turn();
			if (wantedIds.has(id)) continue;
			const parcel = this.keyOf(feature);
			if (parcel === null || !addedParcels.has(parcel)) remove.push(id);
			else {
				const list = replaced.get(parcel);
				if (list) list.push(id);
				else replaced.set(parcel, [id]);
			}
		}
		// Into an empty source the outlines go with the order to clear it, which
		// costs nothing there: given only additions, the renderer works out the
		// bounds of each added outline on the page's thread to find the tiles to
		// cut again (about 0.2 s per 2 500 outlines); told to clear, it cuts them all.
		const empty = this.held.size === 0 && add.length > 0;
		return { write, add, next: 0, budget: this.perPart, remove, replaced, afresh: afresh || empty };
	}

	private needsParts(add: Feature[]): boolean {
		let positions = 0;
		for (const feature of add) if ((positions += positionCount(feature.geometry)) > this.perPart) return true;
		return false;
	}

	/** The next part to send, or null when the source shows the wanted set. */
	private nextPart(plan: Plan): SourceDiff | null {
		const remove = plan.remove;
		plan.remove = [];
		const add: Feature[] = [];
		let budget = plan.budget;
		plan.budget = Math.min(plan.budget * 2, this.perPart * MOST_PART_GROWTH);
		while (plan.next < plan.add.length && (add.length === 0 || budget > 0)) {
			const feature = plan.add[plan.next++];
			budget -= positionCount(feature.geometry);
			const id = this.idOf(feature);
			this.hold(id, feature);
			// The source keeps what it is given; the outline itself stays the map's.
			add.push({ type: 'Feature', id, properties: feature.properties, geometry: feature.geometry } as Feature);
			const parcel = this.keyOf(feature);
			if (parcel !== null && plan.replaced.has(parcel)) {
				remove.push(...plan.replaced.get(parcel)!);
				plan.replaced.delete(parcel);
			}
		}
		for (const id of remove) this.release(id);
		if (plan.afresh) {
			// The source may hold anything: it is emptied (an empty wanted set too).
			plan.afresh = false;
			return { removeAll: true, add };
		}
		if (add.length === 0 && remove.length === 0) return null;
		return { add, remove };
	}
}

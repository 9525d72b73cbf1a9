// Replication conflicts: two devices changed the same revision of a document
// (one of them offline, or both at once), and the document database keeps
// both as leaves of its revision tree, one shown and the other hidden in
// `_conflicts`. Nothing may stay hidden, so each store settles them as they
// arrive:
//
// 1. The leaves are ordered as the database orders them (see `revisions`),
//    so every device starts from the same one: the kept leaf.
// 2. Each other leaf is merged into it field by field against the last
//    revision both came from, when this device holds it: a field changed on
//    one side only takes that change; a field changed on both sides keeps the
//    kept leaf's value unless the store's rule says otherwise (the review
//    state of a parcel has one, see the parcel store). Without that revision
//    the kept leaf stands as it is. The newest `updatedAt` is kept.
// 3. The result is written over the kept leaf (when it differs) and the other
//    leaves are deleted, so the server holds no conflict once this device
//    has sent them.
//
// Two devices settling the same conflict at once each write a result; they
// are equal, and the conflict between them is settled by deleting one.
//
// Whoever lost a change is told on their own device: every edit made here
// leaves an own revision (see `OwnWrites`). When that document's tree shows a
// branch it did not know of when the edit was made (a leaf not built on the
// edit, or a winner that is not), the edit met a conflict, whoever settled it:
// the fields the edit changed that the stored record no longer holds are
// reported, with both values.
import { sameData } from '../sameData';
import { turnTaker } from '../tasks';
import { mergeRecords } from './merge';
import type { OwnWrites } from './ownWrites';
import { commonAncestor, leavesOf, liveLeaves, type RevTree } from './revisions';

export type Doc = Record<string, unknown>;

/** How the records of a store are settled; see the top of this file. */
export interface ConflictRule {
	/**
	 * The record settling two leaves: `kept` is the one the winning order puts
	 * first (or what earlier leaves settled into), `other` the next, and
	 * `base` the last revision both came from, null when it is not held here.
	 */
	merge(kept: Doc, other: Doc, base: Doc | null): Doc;
}

/** Time stamps every record carries: not a change of their own, and the newest one stays. */
const STAMPS = ['createdAt', 'updatedAt'];

const newest = (...values: unknown[]): number | undefined => {
	const times = values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
	return times.length > 0 ? Math.max(...times) : undefined;
};

/** Field-wise merge, the kept leaf's value where both changed a field; the default rule. */
export function mergeFieldwise(kept: Doc, other: Doc, base: Doc | null): Doc {
	const { record } = mergeRecords(base, other, kept, { ignore: STAMPS });
	const updatedAt = newest(kept.updatedAt, other.updatedAt);
	if (updatedAt !== undefined) record.updatedAt = updatedAt;
	return record;
}

export const fieldwiseRule: ConflictRule = { merge: mergeFieldwise };

/** Bookkeeping fields and time stamps are not what a user changed. */
const isContent = (field: string) => !field.startsWith('_') && !STAMPS.includes(field);
const SKIP_STAMPS = new Set(STAMPS);
/** A result that differs from the kept leaf only in its time stamps is not worth a revision. */
const sameContent = (a: Doc, b: Doc) => sameData(strip(a), strip(b), SKIP_STAMPS);

function strip(doc: Doc): Doc {
	const out: Doc = {};
	for (const field of Object.keys(doc)) if (!field.startsWith('_')) out[field] = doc[field];
	return out;
}

export interface LostField {
	field: string;
	/** What this device's user wrote. */
	mine: unknown;
	/** What the store holds now. */
	theirs: unknown;
}

/** A change of this device's user that a settled conflict replaced. */
export interface LostChange {
	/** The store's record kind ("parcel", …). */
	kind: string;
	id: string;
	fields: LostField[];
	/** The record as stored now. */
	record: Doc;
	at: number;
}

/** The fields an edit changed (from `base`; every field without it) that `now` no longer holds. */
export function lostFields(mine: Doc, base: Doc | null, now: Doc): LostField[] {
	const fields = new Set([...Object.keys(mine), ...Object.keys(now)].filter(isContent));
	const lost: LostField[] = [];
	for (const field of fields) {
		if (base && sameData(mine[field], base[field])) continue;
		if (!sameData(now[field], mine[field])) lost.push({ field, mine: mine[field], theirs: now[field] });
	}
	return lost;
}

/** What the keeper needs of its store. */
export interface KeeperStore {
	readonly kind: string;
	/** Revision trees of these documents (null for one not held). */
	trees(ids: readonly string[]): Promise<Map<string, RevTree | null>>;
	/** Every document whose tree branches, a page at a time. */
	scanBranched(visit: (found: [string, RevTree][]) => Promise<void> | void): Promise<void>;
	/** The documents at these revisions as the store gives them (decrypted); null for one not held. */
	bodies(id: string, revs: readonly string[]): Promise<(Doc | null)[]>;
	/** Writes a settlement: not an edit of this device's user. */
	writeSettled(docs: Doc[]): Promise<unknown[]>;
}

export interface KeeperEvents {
	/** A conflict was settled here. */
	settled(at: number): void;
	/** A change of this device's user was replaced by a settled conflict. */
	lost(change: LostChange): void;
	error(message: string, error: unknown): void;
}

/** Ids looked at per read of their trees: a read of many more costs a long task. */
const CHUNK = 100;

export class ConflictKeeper {
	private readonly waiting = new Set<string>();
	private run: Promise<void> = Promise.resolve();
	private scheduled = false;

	constructor(
		private readonly store: KeeperStore,
		private readonly rule: ConflictRule,
		private readonly own: OwnWrites,
		private readonly events: KeeperEvents,
		private readonly now: () => number = Date.now
	) {}

	/** Documents that changed by replication: each is looked at once the ones before are done. */
	arrived(ids: Iterable<string>): Promise<void> {
		for (const id of ids) if (!id.startsWith('_')) this.waiting.add(id);
		return this.schedule();
	}

	/**
	 * Every conflict the store holds (one arrived while no page ran, or one a
	 * failed settlement left) and every own revision: run once the store has
	 * caught up with the server.
	 */
	checkAll(): Promise<void> {
		this.run = this.run.then(async () => {
			try {
				await this.store.scanBranched((found) => this.look(found));
				const ids = this.own.ownIds();
				for (let from = 0; from < ids.length; from += CHUNK) {
					const trees = await this.store.trees(ids.slice(from, from + CHUNK));
					await this.look([...trees].flatMap(([id, tree]) => (tree ? [[id, tree] as [string, RevTree]] : [])));
				}
			} catch (error) {
				this.events.error('Error checking conflicts:', error);
			}
		});
		return this.run;
	}

	/** Settles once everything asked for so far has been looked at (tests and benchmarks). */
	async idle(): Promise<void> {
		while (this.scheduled || this.waiting.size > 0) await this.run;
		await this.run;
	}

	/**
	 * The leaves a document has beside `rev` right after this device wrote it,
	 * for its own revision: a branch already there was not met by the edit.
	 */
	async leavesBeside(id: string, rev: string): Promise<string[]> {
		const tree = (await this.store.trees([id])).get(id);
		return tree ? leavesOf(tree).flatMap((leaf) => (leaf.rev === rev ? [] : [leaf.rev])) : [];
	}

	private schedule(): Promise<void> {
		if (this.scheduled) return this.run;
		this.scheduled = true;
		this.run = this.run.then(async () => {
			this.scheduled = false;
			while (this.waiting.size > 0) {
				const ids: string[] = [];
				for (const id of this.waiting) {
					ids.push(id);
					if (ids.length === CHUNK) break;
				}
				for (const id of ids) this.waiting.delete(id);
				try {
					const trees = await this.store.trees(ids);
					await this.look([...trees].flatMap(([id, tree]) => (tree ? [[id, tree] as [string, RevTree]] : [])));
				} catch (error) {
					this.events.error('Error checking conflicts:', error);
				}
			}
		});
		return this.run;
	}

	private async look(found: [string, RevTree][]): Promise<void> {
		const turn = turnTaker();
		for (const [id, tree] of found) {
			await turn();
			let current = tree;
			try {
				if (liveLeaves(current).length > 1) {
					await this.settle(id, current);
					current = (await this.store.trees([id])).get(id) ?? current;
				}
				if (this.own.ownRevision(id)) await this.checkOwn(id, current);
			} catch (error) {
				this.events.error('Error settling a conflict:', error);
			}
		}
	}

	private async settle(id: string, tree: RevTree): Promise<void> {
		const leaves = liveLeaves(tree);
		const bodies = await this.store.bodies(id, leaves.map((leaf) => leaf.rev));
		// A leaf whose body is not here yet is settled once it has arrived.
		if (bodies.some((body) => !body)) return;
		const [winner, ...others] = leaves;
		let record = strip(bodies[0]!);
		for (let i = 0; i < others.length; i++) {
			const baseRev = commonAncestor(others[i].path, winner.path);
			const [base] = baseRev ? await this.store.bodies(id, [baseRev]) : [null];
			record = strip(this.rule.merge(record, strip(bodies[i + 1]!), base ? strip(base) : null));
		}
		const writes: Doc[] = [];
		if (!sameContent(record, bodies[0]!)) writes.push({ ...record, _id: id, _rev: winner.rev });
		for (const other of others) writes.push({ _id: id, _rev: other.rev, _deleted: true });
		const results = await this.store.writeSettled(writes);
		const failed = results.filter((result) => (result as { ok?: unknown })?.ok !== true);
		// A leaf that moved on meanwhile (another settlement arrived) is looked at again with its next change.
		if (failed.length > 0) this.events.error('Error writing a settled conflict:', failed);
		if (failed.length < results.length) this.events.settled(this.now());
	}

	private async checkOwn(id: string, tree: RevTree): Promise<void> {
		const entry = this.own.ownRevision(id)!;
		const leaves = leavesOf(tree);
		const winner = leaves[0];
		// Deleted meanwhile, or its history pruned past the edit: nothing to tell here.
		if (!winner || winner.deleted || !leaves.some((leaf) => leaf.path.includes(entry.rev))) return this.own.forget(id);
		// Not settled yet (a leaf not yet here): looked at again with the next change.
		if (leaves.filter((leaf) => !leaf.deleted).length > 1) return;
		const met =
			!winner.path.includes(entry.rev) ||
			leaves.some((leaf) => leaf.rev !== entry.rev && !entry.known.includes(leaf.rev) && !leaf.path.includes(entry.rev));
		if (!met) return;
		const [mine, base, now] = await this.store.bodies(id, [entry.rev, entry.base, winner.rev]);
		this.own.forget(id);
		if (!mine || !now) return;
		const fields = lostFields(strip(mine), base ? strip(base) : null, strip(now));
		if (fields.length > 0) this.events.lost({ kind: this.store.kind, id, fields, record: now, at: this.now() });
		this.events.settled(this.now());
	}
}

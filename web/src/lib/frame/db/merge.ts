// Three-way merge of one stored record.
//
// A user edits a record read at some revision (the base). By the time the edit
// is written, the store may hold a later revision written elsewhere (theirs).
// Writing the user's copy whole would undo every change made elsewhere; the
// merge instead applies only the fields this user changed onto the latest
// revision, keeps the fields changed only elsewhere, and names the fields
// changed on both sides to different values, which the user must decide.
//
// Fields are compared whole, per top-level key, by value (nested objects and
// arrays such as outlines or file lists included; a key whose value is
// undefined counts as missing). Bookkeeping fields (`_id`, `_rev`,
// `_conflicts` and every other key beginning with "_") are never merged: the
// result carries `_id` and `_rev` of the latest revision, so it can be written
// over it, and no other bookkeeping field. The result shares no object with
// the records given.
import { copyData, sameData } from '../sameData';

export type StoredRecord = Record<string, unknown>;

/** A field changed on both sides to different values. */
export interface FieldConflict {
	field: string;
	/** The value the edit started from (undefined: the field was missing). */
	base: unknown;
	/** This user's value. */
	mine: unknown;
	/** The latest stored value. */
	theirs: unknown;
}

/**
 * The user's decision on a conflict: `take` the side to keep. It holds only
 * while the stored value is still the one the user saw (`theirs`); if it has
 * changed again since, the field is a conflict again.
 */
export interface FieldChoice {
	field: string;
	theirs: unknown;
	take: 'mine' | 'theirs';
}

export interface MergeOptions {
	/** Fields that take the latest value and are never a conflict (such as a time stamp the store sets). */
	ignore?: Iterable<string>;
	/** Decisions already made on conflicts (see `choose`). */
	choices?: readonly FieldChoice[];
}

export interface MergeResult<T extends StoredRecord> {
	/**
	 * The record to write over the latest revision. A field still in
	 * `conflicts` holds the latest stored value, so writing it loses nothing
	 * that is stored; the caller asks the user first.
	 */
	record: T;
	/** Fields changed on both sides to different values and not yet decided. */
	conflicts: FieldConflict[];
	/** Fields in which `record` differs from the latest revision: empty when writing would change nothing. */
	changed: string[];
}

const isBookkeeping = (key: string) => key.startsWith('_');

/**
 * Merges the user's edit of a record onto its latest stored revision.
 *
 * - `base`: the revision the edit started from; null when it is not known, and
 *   then every field that differs between the two sides is a conflict.
 * - `mine`: the user's edited record.
 * - `theirs`: the latest stored revision.
 */
export function mergeRecords<T extends StoredRecord>(
	base: StoredRecord | null | undefined,
	mine: StoredRecord,
	theirs: T,
	options: MergeOptions = {}
): MergeResult<T> {
	const ignore = new Set(options.ignore ?? []);
	const choices = new Map((options.choices ?? []).map((choice) => [choice.field, choice]));
	const record: StoredRecord = {};
	const conflicts: FieldConflict[] = [];
	const changed: string[] = [];
	if (theirs._id !== undefined) record._id = theirs._id;
	if (theirs._rev !== undefined) record._rev = theirs._rev;

	const keys = new Set<string>();
	for (const source of [theirs, mine, base ?? {}]) for (const key of Object.keys(source)) if (!isBookkeeping(key)) keys.add(key);

	for (const key of keys) {
		const theirValue = theirs[key];
		const myValue = mine[key];
		let value: unknown;
		if (ignore.has(key)) value = theirValue;
		else if (base && sameData(base[key], myValue)) value = theirValue;
		else if (sameData(myValue, theirValue) || (base && sameData(base[key], theirValue))) value = myValue;
		else {
			const choice = choices.get(key);
			if (choice && sameData(choice.theirs, theirValue)) value = choice.take === 'mine' ? myValue : theirValue;
			else {
				conflicts.push({ field: key, base: base ? base[key] : undefined, mine: myValue, theirs: theirValue });
				value = theirValue;
			}
		}
		if (value !== undefined) record[key] = copyData(value);
		if (!sameData(value, theirValue)) changed.push(key);
	}
	return { record: record as T, conflicts, changed };
}

/** The decisions that keep one side of each conflict, for `MergeOptions.choices`. */
export function choose(conflicts: readonly FieldConflict[], take: (conflict: FieldConflict) => 'mine' | 'theirs'): FieldChoice[] {
	return conflicts.map((conflict) => ({ field: conflict.field, theirs: conflict.theirs, take: take(conflict) }));
}

// The project home's rows after some parcels were read again from the stores:
// a changed row is replaced, a parcel no longer stored leaves, a new one is
// placed in id order. Rows are never changed in place, so a list or map that
// holds the old array sees the change.
import { sameData } from '$lib/frame/sameData';
import type { ParcelView } from '../records';

export interface PlacedRow {
	id: string;
	/** The row as read now; null when the parcel is no longer stored. */
	row: ParcelView | null;
	/** The row before; null when the parcel is new to the rows. */
	old: ParcelView | null;
}

export interface PlacedRows {
	rows: ParcelView[];
	/** The parcels whose rows changed, in the order given. */
	changed: PlacedRow[];
	/** Parcels were added or removed, which renumbers those after them. */
	reordered: boolean;
}

/**
 * Puts the parcels read again (`fresh`, null for one no longer stored) into
 * `rows`, whose positions `indexOf` gives. Null when no row changed: a row
 * equal to the one before but for its number and whether it is shown stays.
 */
export function placeFreshRows(rows: readonly ParcelView[], indexOf: (parcelId: string) => number, fresh: ReadonlyMap<string, ParcelView | null>): PlacedRows | null {
	let next = rows as ParcelView[];
	const changed: PlacedRow[] = [];
	for (const [id, row] of fresh) {
		const at = next === rows ? indexOf(id) : next.findIndex((r) => r.parcelId === id);
		const old = at >= 0 ? next[at] : null;
		if (row && old && sameData({ ...old, index: 0, visiable: true }, { ...row, index: 0, visiable: true })) continue;
		if (next === rows) next = rows.slice();
		changed.push({ id, row, old });
		if (!row) {
			if (at >= 0) next.splice(at, 1);
		} else if (old) {
			// A row keeps whether it is shown unless its review state changed.
			if (old.examineState === row.examineState) row.visiable = old.visiable;
			next[at] = row;
		} else {
			// Parcels are listed in id order, that is in the order they were created.
			let to = next.length;
			while (to > 0 && next[to - 1].parcelId > id) to--;
			next.splice(to, 0, row);
		}
	}
	if (!changed.length) return null;
	const reordered = next.length !== rows.length || changed.some(({ id, row }) => !row || indexOf(id) < 0);
	return { rows: next, changed, reordered };
}

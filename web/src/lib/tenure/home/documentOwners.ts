// Which parcel each stored document of the rows belongs to (right holders,
// certificates, agreements), so a change arriving for one of them rebuilds
// only its parcel's row. Working it out afresh for a large project at every
// change would cost a long task: it is found once for the rows, a slice per
// task, and then kept up as rows are rebuilt.
import { nextTask } from '$lib/frame/tasks';
import type { ParcelView } from '../records';

/** Records the parcel of every stored document of the row. */
export function addOwners(owners: Map<string, string>, row: ParcelView): void {
	for (const holder of row.quanShuRen) {
		if (holder.righterId) owners.set(holder.righterId, row.parcelId);
		if (typeof holder.lqz.lqzId === 'string') owners.set(holder.lqz.lqzId, row.parcelId);
		if (typeof holder.bdc.bdcId === 'string') owners.set(holder.bdc.bdcId, row.parcelId);
		for (const agreement of holder.xy ?? []) if (agreement._id) owners.set(agreement._id, row.parcelId);
	}
}

export class DocumentOwners {
	/** Rows worked through per task: a large project's at once would be a long task. */
	static readonly SLICE = 2000;

	/** The owners found, for the rows they were found in. */
	private index: { rows: readonly ParcelView[]; owners: Map<string, string> } | null = null;
	private building: { rows: readonly ParcelView[]; done: Promise<void> } | null = null;

	/** `current` gives the rows as they stand now. */
	constructor(private readonly current: () => readonly ParcelView[]) {}

	/** Finds the owners of the current rows' documents; started as the rows come, so a change finds them ready. */
	build(): Promise<void> {
		const rows = this.current();
		if (this.index?.rows === rows) return Promise.resolve();
		if (this.building?.rows === rows) return this.building.done;
		const done = (async () => {
			const owners = new Map<string, string>();
			for (let i = 0; i < rows.length; i++) {
				if (i > 0 && i % DocumentOwners.SLICE === 0) await nextTask();
				addOwners(owners, rows[i]);
			}
			// Rows replaced meanwhile start their own search.
			if (this.current() === rows) this.index = { rows, owners };
		})();
		this.building = { rows, done };
		return done;
	}

	/** The owners of the current rows' documents, once found. */
	async owners(): Promise<Map<string, string>> {
		while (this.index?.rows !== this.current()) await this.build();
		return this.index.owners;
	}

	/**
	 * The current rows are about to be replaced by `rows`, in which the parcels
	 * of `fresh` were rebuilt (null: no longer stored): their documents follow,
	 * without going over the others.
	 */
	rebuilt(rows: readonly ParcelView[], fresh: ReadonlyMap<string, ParcelView | null>): void {
		if (this.index?.rows !== this.current()) return;
		const owners = this.index.owners;
		for (const [id, row] of fresh) {
			for (const [doc, parcel] of owners) if (parcel === id && !row) owners.delete(doc);
			if (row) addOwners(owners, row);
		}
		this.index = { rows, owners };
	}

	/** The current rows are about to be replaced by `rows` holding the same stored documents (a review state, a row hidden, a row dropped). */
	kept(rows: readonly ParcelView[]): void {
		if (this.index?.rows === this.current()) this.index = { rows, owners: this.index.owners };
	}
}

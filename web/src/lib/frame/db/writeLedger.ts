// Keeps the key index current through this handle's own writes (local edits
// and replicated documents alike) without reading them back. Reading back
// even only the revisions of tens of thousands of documents costs seconds of
// IndexedDB time, while the database's answers to the writes already tell
// which revision each document is stored under.
//
// The ledger starts where the index is known to be current (`base`, a
// sequence number of the database) and notes every write made through the
// handle since. It is settled only when the database holds exactly as many
// revisions after `base` as the ledger saw written: then no other handle
// wrote in between, and the index may take the ledger's entries and move to
// the database's last sequence number. Any doubt (a deletion, a conflict, a
// document written twice at once, a form with attachments) makes an entry
// that is read back from the database, and a count that does not add up
// drops the ledger, leaving the changes to the index's usual catch-up.
import type { Plain } from './encryption';
import type { Indexed } from './keyIndex';

type Doc = Record<string, unknown>;

/** An entry to index: known from the write, null for a document gone, or 'read' back. */
export type LedgerEntry = Indexed | null | 'read';

/** What a write's stored form tells before the database sees it (it may consume the forms). */
export interface Written {
	id: string;
	/** The revision the new one follows, when known. */
	parent?: string;
	deleted: boolean;
	/** What was sealed for it, when the form holds nothing beside the payload. */
	plain?: Plain;
}

/** The revision a stored form follows: its own `_rev` for a local edit, its history's second for a replicated one. */
export function writtenForm(doc: Doc, newEdits: boolean, sealedFor: (doc: Doc) => Plain | undefined): Written {
	const id = String(doc._id);
	let parent: string | undefined;
	if (newEdits) parent = typeof doc._rev === 'string' ? doc._rev : undefined;
	else {
		const history = doc._revisions as { start?: unknown; ids?: unknown } | undefined;
		if (typeof history?.start === 'number' && Array.isArray(history.ids) && typeof history.ids[1] === 'string') {
			parent = `${history.start - 1}-${history.ids[1]}`;
		}
	}
	return { id, parent, deleted: doc._deleted === true, plain: sealedFor(doc) };
}

export class WriteLedger {
	/** Revisions the database answered as stored since `base`. */
	written = 0;
	/** Writes under way. */
	open = 0;
	private entries = new Map<string, LedgerEntry>();
	/** Entries being settled, until they are in the index. */
	private taken: Map<string, LedgerEntry> | null = null;

	constructor(public base: number) {}

	/**
	 * Notes a write's answers (`results` in the order of `forms`). `current`
	 * gives the index's entry of a document; `stored` tells the cipher a sealed
	 * content's revision and gives false when it can no longer vouch for it.
	 */
	note(
		forms: Written[],
		results: unknown[],
		current: (id: string) => Indexed | undefined,
		stored: (id: string, plain: Plain, rev: string) => boolean
	): void {
		const seen = new Map<string, number>();
		for (const form of forms) seen.set(form.id, (seen.get(form.id) ?? 0) + 1);
		forms.forEach((form, i) => {
			const { ok, rev } = (results[i] ?? {}) as { ok?: unknown; rev?: unknown };
			// Local records live apart and take no sequence number.
			if (ok !== true || typeof rev !== 'string' || form.id.startsWith('_local/')) return;
			this.written++;
			const { id } = form;
			if (id.startsWith('_design/')) return void this.entries.set(id, null);
			const before: LedgerEntry = this.entries.has(id)
				? this.entries.get(id)!
				: this.taken?.has(id)
					? this.taken.get(id)!
					: (current(id) ?? null);
			// A new revision following the current one of a document (or any live
			// revision of one that has none) is the one the database now serves.
			const follows = before === null || (before !== 'read' && form.parent === before.rev);
			if (before === 'read' || !follows || form.deleted || !form.plain || seen.get(id)! > 1 || !stored(id, form.plain, rev)) {
				this.entries.set(id, 'read');
			} else {
				this.entries.set(id, { rev, head: JSON.stringify({ _id: id, _rev: rev }), links: form.plain.links });
			}
		});
	}

	/**
	 * Takes the entries noted so far for settling, with the revisions written
	 * as of now; until `settled` or `giveBack`, later writes see them.
	 */
	take(): { count: number; entries: Map<string, LedgerEntry> } {
		this.taken = this.taken ? new Map([...this.taken, ...this.entries]) : this.entries;
		this.entries = new Map();
		return { count: this.written, entries: this.taken };
	}

	/** The taken entries go back, to be settled with later writes. */
	giveBack(): void {
		if (!this.taken) return;
		this.entries = new Map([...this.taken, ...this.entries]);
		this.taken = null;
	}

	/** The taken entries are in the index, which is current up to sequence `last`, covering `count` revisions. */
	settled(last: number, count: number): void {
		this.taken = null;
		this.base = last;
		this.written -= count;
	}
}

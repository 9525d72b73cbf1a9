// Settling this handle's writes into the key index without reading them back:
// every write the database answers on the handle (replication's too) is noted
// in a ledger (see WriteLedger), and once the database holds exactly the
// revisions the ledger saw written since its base, the index moves forward by
// them. Another writer seen meanwhile ends the ledger: the next lookup catches
// up from the change feed instead.
import PouchDB from 'pouchdb-browser';
import { openedOf } from './cipherService';
import { headOf, type DocumentCipher } from './encryption';
import { sequencesAfter } from './idbReader';
import { dbLog } from './log';
import type { Doc, IndexLookups, Pouch, Scanner } from './indexLookups';
import { WriteLedger, writtenForm, type Written } from './writeLedger';
import { turnTaker } from '../tasks';

/** The database's inner write, which every write of a handle goes through (replication's too). */
type InnerWrite = (
	req: { docs: Doc[] },
	opts: { new_edits?: boolean },
	callback: (err: unknown, results?: unknown[]) => void
) => void;

export interface SettlingParts {
	/** Whether settling waits: the first sync is pulling (see `later`). */
	heldBack(): boolean;
	/** The index moved forward: a save may be due. */
	settled(): void;
}

export class WriteSettler {
	/** This handle's writes since the index's sequence number, while the index is known current there. */
	ledger: WriteLedger | null = null;
	private run: Promise<void> = Promise.resolve();
	/** A ledger with writes not yet settled, held back while the first sync pulls (see `later`). */
	private unsettled: WriteLedger | null = null;

	constructor(
		private readonly lookups: IndexLookups,
		private readonly scanner: Promise<Scanner>,
		private readonly parts: SettlingParts
	) {}

	/** Settles once every settling called for so far is done. */
	get done(): Promise<void> {
		return this.run;
	}

	start(seq: number): void {
		this.ledger = new WriteLedger(seq);
	}

	/** Notes every write the database answers on this handle (replication's too) in the current ledger. */
	watch(local: Pouch, cipher: DocumentCipher): void {
		const db = local as unknown as { _bulkDocs: InnerWrite };
		const write = db._bulkDocs;
		db._bulkDocs = (req, opts, callback) => {
			const ledger = this.ledger;
			if (!ledger) return write.call(local, req, opts, callback);
			// Taken now: the database may consume the forms.
			const forms: Written[] = req.docs.map((doc) => writtenForm(doc, opts.new_edits !== false, (d) => cipher.sealedFor(d)));
			ledger.open++;
			write.call(local, req, opts, (err, results) => {
				ledger.open--;
				if (!err && results) {
					ledger.note(forms, results, (id) => this.lookups.index.get(id), (id, plain, rev) => cipher.storedAs(id, plain, rev));
				}
				callback(err, results);
				this.later(ledger);
			});
		};
	}

	/**
	 * Settles the ledger after a write. While the first sync pulls, its batches
	 * come one after another and each settling would read the database between
	 * them: the ledger is settled once, when the sync has caught up (or earlier,
	 * when a read needs the index).
	 */
	private later(ledger: WriteLedger): void {
		this.unsettled = ledger;
		if (!this.parts.heldBack()) this.settleHeldBack();
	}

	settleHeldBack(): void {
		const ledger = this.unsettled;
		if (!ledger) return;
		this.unsettled = null;
		this.run = this.run.then(() => this.settle(ledger));
	}

	/**
	 * Moves the index forward by the ledger's entries once the database holds
	 * exactly the revisions the ledger saw written since its base; drops the
	 * ledger when another writer is seen, so the next read catches up instead.
	 */
	private async settle(ledger: WriteLedger): Promise<void> {
		if (this.ledger !== ledger || ledger.open > 0) return;
		const lookups = this.lookups;
		try {
			const { stored, cipher } = await this.scanner;
			const { count, entries } = ledger.take();
			const found = await sequencesAfter(PouchDB.prefix + stored.name, ledger.base);
			if (this.ledger !== ledger) return;
			if (found.count !== count) {
				ledger.giveBack();
				// Writes of this handle answered meanwhile may account for the difference.
				if (ledger.open === 0 && ledger.written === count) this.ledger = null;
				return;
			}
			const reads: string[] = [];
			// Held back through a first sync, the ledger can hold every document.
			const turn = turnTaker();
			for (const [id, entry] of entries) {
				await turn();
				if (entry === 'read') reads.push(id);
				else lookups.set(cipher, id, entry);
			}
			if (reads.length > 0) {
				const { rows } = await stored.allDocs({ keys: reads.sort(), include_docs: true });
				const forms = rows.map((row) => ('doc' in row && row.doc ? (row.doc as Doc) : null));
				const plain = await cipher.openMany(forms.filter((doc) => doc !== null));
				let n = 0;
				forms.forEach((form, i) => {
					if (!form) return lookups.set(cipher, reads[i], null);
					const links = (plain[n++] ?? openedOf(form)).links;
					lookups.set(cipher, reads[i], { rev: form._rev as string, head: headOf(form), links });
				});
			}
			ledger.settled(found.last, count);
			lookups.seq = found.last;
			this.parts.settled();
		} catch (err) {
			dbLog.error('Error keeping the key index:', err);
			if (this.ledger === ledger) this.ledger = null;
		}
	}
}

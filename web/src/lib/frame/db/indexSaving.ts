// Saving the key index, with what is known of each document in clear, so the
// first lookup after a restart neither reads nor decrypts every document again
// (see indexSnapshot.ts for how it is kept). A save is made once the index is
// large and has moved on enough since the last one, and only when the page is
// quiet (see quiet.ts): it is wanted at the next start, not now.
import { dbLog } from './log';
import type { DocumentCipher } from './encryption';
import { bareHead, type IndexLookups, type Pouch, type Scanner } from './indexLookups';
import { loadSnapshot, saveSnapshot, type SnapshotDoc } from './indexSnapshot';
import { quietTurnTaker, whenQuiet } from './quiet';
import { turnTaker } from '../tasks';

/**
 * The key index (and what is known in clear) is saved, sealed, once it holds
 * this many documents, and saved again after this many changes: fewer are
 * read back from the database quickly enough.
 */
const SAVE_FROM = 500;
/**
 * A save waits until no store has been read for this long, so it does not
 * compete with the reads that follow a change, nor with drawing what they read.
 */
const SAVE_DELAY_MS = 3000;

export interface SavingParts {
	/** Whether the first sync is pulling: it would have the index saved over and over. */
	firstSyncUnderWay(): boolean;
	/** Settles once the writes noted so far are settled into the index. */
	writesSettled(): Promise<void>;
	/** How long a save waits for quiet (tests). */
	delayMs?: number;
}

export class IndexSaver {
	/** The sequence number the saved index (or the last save) is as of. */
	private savedSeq: number | null = null;
	/** Settles once the save called for is done. */
	private due: Promise<void> | null = null;

	constructor(
		private readonly name: string,
		private readonly lookups: IndexLookups,
		private readonly scanner: Promise<Scanner>,
		private readonly parts: SavingParts
	) {}

	/**
	 * Takes the index and the documents known in clear from the saved
	 * snapshot, when there is one that opens under this store's key and is
	 * not ahead of the database; the catch-up then reads only what changed
	 * since it was saved.
	 */
	async restore(stored: Pouch, cipher: DocumentCipher): Promise<void> {
		try {
			const snapshot = await loadSnapshot(this.name, cipher, turnTaker());
			if (!snapshot) return;
			const { update_seq } = await stored.info();
			if (typeof update_seq !== 'number' || snapshot.seq > update_seq) return;
			const turn = turnTaker();
			for (const [id, rev, head, links, content] of snapshot.docs) {
				await turn();
				this.lookups.set(cipher, id, { rev, head: head ?? bareHead(id, rev), links });
				if (content !== null) cipher.restore(id, rev, head === null, { content, links });
			}
			this.lookups.seq = snapshot.seq;
			this.savedSeq = snapshot.seq;
		} catch (err) {
			dbLog.error('Error reading the saved key index:', err);
		}
	}

	/** Saves the index before long when it is large and has moved on since the last save. */
	schedule(): void {
		const { seq, index } = this.lookups;
		if (this.due || typeof seq !== 'number' || index.size < SAVE_FROM) return;
		// A first sync under way would have it saved over and over: the catch-up at its end saves it.
		if (this.parts.firstSyncUnderWay()) return;
		if (this.savedSeq !== null && seq - this.savedSeq < SAVE_FROM) return;
		this.due = whenQuiet(this.parts.delayMs ?? SAVE_DELAY_MS)
			.then(() => this.save())
			.catch((err) => {
				dbLog.error('Error saving the key index:', err);
				// Not tried again before as many further changes.
				const now = this.lookups.seq;
				this.savedSeq = typeof now === 'number' ? now : this.savedSeq;
			})
			.finally(() => {
				this.due = null;
				// What changed while saving may call for the next save.
				this.schedule();
			});
	}

	/** Settles once no save of the key index is due (tests and benchmarks). */
	async saved(): Promise<void> {
		// A save is called for once the ledger of the writes so far is settled.
		await this.parts.writesSettled();
		while (this.due) await this.due;
	}

	private async save(): Promise<void> {
		// Only a settled index is saved: one being caught up is saved when that is done.
		if (this.lookups.catchingUp > 0 || typeof this.lookups.seq !== 'number') return;
		const { cipher } = await this.scanner;
		const { index } = this.lookups;
		const seq = this.lookups.seq as number;
		const docs: SnapshotDoc[] = [];
		const turn = quietTurnTaker();
		for (const id of index.allIds()) {
			await turn();
			const indexed = index.get(id);
			if (indexed?.rev === undefined) continue;
			const { rev, head, links } = indexed;
			docs.push([id, rev, head === bareHead(id, rev) ? null : head, links, cipher.contentOf(id, rev) ?? null]);
		}
		// Changes after `seq` are read again after a restart, so an index moving meanwhile is no harm.
		await saveSnapshot(this.name, cipher, { seq, docs }, turn);
		this.savedSeq = seq;
	}
}

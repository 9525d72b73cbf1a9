// What this device wrote to one store and where it stands, kept across
// restarts in local storage:
//
// - unsent: documents with a change written here that the replication has not
//   yet delivered to the document server, for the sync indicator's count;
// - own revisions: the revision each edit of an existing document made here,
//   with the revision it followed and the other leaves its document had then,
//   so that when a conflict with a change made elsewhere is settled (here or
//   on another device), this device can tell its user what of their change was
//   replaced.

/** The part of local storage used here. */
export interface KeyValueStorage {
	getItem(key: string): string | null;
	setItem(key: string, value: string): void;
}

export interface OwnRevision {
	rev: string;
	/** The revision the first edit not yet settled followed: what the user changed is measured from it. */
	base: string;
	/** Leaves the document had beside this revision when it was written (old settled conflicts). */
	known: string[];
	at: number;
}

interface Saved {
	unsent: Record<string, string>;
	own: Record<string, OwnRevision>;
}

/** Own revisions kept at most, the oldest dropped first, and for how long. */
const MAX_OWN = 2000;
const KEEP_MS = 90 * 24 * 3600 * 1000;

const posOf = (rev: string) => Number.parseInt(rev, 10) || 0;
/** How long after a change the record is saved. */
const SAVE_DELAY_MS = 200;

/** The page's local storage, when it has one. */
export function pageStorage(): KeyValueStorage | null {
	try {
		return globalThis.localStorage ?? null;
	} catch {
		return null;
	}
}

export class OwnWrites {
	private unsent = new Map<string, string>();
	private own = new Map<string, OwnRevision>();
	private readonly listeners = new Set<() => void>();
	private saveTimer: ReturnType<typeof setTimeout> | null = null;
	private unloadHook: (() => void) | null = null;

	constructor(
		private readonly key: string,
		private readonly storage: KeyValueStorage | null = pageStorage(),
		private readonly now: () => number = Date.now
	) {
		try {
			const saved = JSON.parse(storage?.getItem(key) ?? 'null') as Saved | null;
			const oldest = now() - KEEP_MS;
			for (const [id, rev] of Object.entries(saved?.unsent ?? {})) if (typeof rev === 'string') this.unsent.set(id, rev);
			for (const [id, entry] of Object.entries(saved?.own ?? {})) {
				if (entry && typeof entry.rev === 'string' && entry.at >= oldest) this.own.set(id, entry);
			}
		} catch {
			// An unreadable record is started afresh: it only ever holds hints.
		}
	}

	/** Documents with a change from here not yet on the document server. */
	get unsentCount(): number {
		return this.unsent.size;
	}

	/** Runs `listener` after every change; gives the function that stops it. */
	subscribe(listener: () => void): () => void {
		this.listeners.add(listener);
		return () => this.listeners.delete(listener);
	}

	/**
	 * Local writes answered by the database: each is unsent from now on; an
	 * edit of an existing document (one with `base`) is also an own revision.
	 */
	wrote(writes: readonly { id: string; rev: string; base?: string | null; known?: string[] }[]): void {
		if (writes.length === 0) return;
		for (const { id, rev, base, known = [] } of writes) {
			this.unsent.set(id, rev);
			if (!base) continue;
			const earlier = this.own.get(id);
			// Later edits of the same document count from where the first one started.
			this.own.delete(id);
			this.own.set(id, {
				rev,
				base: earlier && earlier.rev === base ? earlier.base : base,
				known: earlier && earlier.rev === base ? [...new Set([...earlier.known, ...known])] : known,
				at: this.now()
			});
		}
		while (this.own.size > MAX_OWN) this.own.delete(this.own.keys().next().value as string);
		this.changed();
	}

	/** The leaves the document had beside the own revision `rev` when it was written. */
	noteKnown(id: string, rev: string, leaves: readonly string[]): void {
		const entry = this.own.get(id);
		if (!entry || entry.rev !== rev || leaves.length === 0) return;
		entry.known = [...new Set([...entry.known, ...leaves])];
		this.changed();
	}

	/** Revisions the replication delivered to the server: a document is sent once a revision as new as its own went. */
	sent(docs: readonly { id: string; rev: string }[]): void {
		let any = false;
		for (const { id, rev } of docs) {
			const waiting = this.unsent.get(id);
			if (waiting !== undefined && posOf(rev) >= posOf(waiting)) {
				this.unsent.delete(id);
				any = true;
			}
		}
		if (any) this.changed();
	}

	/**
	 * The replication to the server has caught up: every change written here
	 * so far is there, also those whose delivery it did not report (sent
	 * before a restart, its progress not yet noted).
	 */
	allSent(): void {
		if (this.unsent.size === 0) return;
		this.unsent.clear();
		this.changed();
	}

	ownRevision(id: string): OwnRevision | undefined {
		return this.own.get(id);
	}

	/** Ids of the documents with an own revision. */
	ownIds(): string[] {
		return [...this.own.keys()];
	}

	/** The own revision of the document is accounted for (its fate told, or the document gone). */
	forget(id: string): void {
		if (this.own.delete(id)) this.changed();
	}

	private changed(): void {
		this.saveSoon();
		for (const listener of this.listeners) listener();
	}

	/**
	 * Saves shortly after a change, once for a run of them: an import writes
	 * thousands of documents one after another, and writing the whole record
	 * after each would cost more than the writes. The page's end saves what is
	 * due; a kill within the delay loses only these hints, never a document.
	 */
	private saveSoon(): void {
		if (this.saveTimer !== null || !this.storage) return;
		this.saveTimer = setTimeout(() => this.save(), SAVE_DELAY_MS);
		if (!this.unloadHook) {
			this.unloadHook = () => this.save();
			globalThis.addEventListener?.('pagehide', this.unloadHook);
		}
	}

	/** Writes the record now, when a save is due. */
	save(): void {
		if (this.saveTimer === null) return;
		clearTimeout(this.saveTimer);
		this.saveTimer = null;
		try {
			const saved: Saved = { unsent: Object.fromEntries(this.unsent), own: Object.fromEntries(this.own) };
			this.storage?.setItem(this.key, JSON.stringify(saved));
		} catch {
			// Storage full or gone: the counts in memory still hold for this run.
		}
	}
}

// What the user types into the parcel list's editor, kept on this device while
// the edit is open, so a crash or a kill of the program does not lose it: the
// next opening of the project offers it back. Kept per project and parcel,
// with the row the edit started from, so a draft taken back is saved by the
// same merge as an edit never interrupted. Removed once the edit is saved.
import type { ParcelView } from './records';

/** The part of `Storage` the drafts use (tests hand in their own). */
export type DraftStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>;

export interface EditDraft {
	parcelId: string;
	/** When it was last written, ms. */
	savedAt: number;
	/** The row as stored when the edit began. */
	base: ParcelView;
	/** The row as the user left it. */
	draft: ParcelView;
}

const PREFIX = 'tenurist.editDraft.';
const keyOf = (projectId: string, parcelId: string) => `${PREFIX}${projectId}/${parcelId}`;

// Picked files live in the draft only as far as they are stored: the file
// itself and its content are not kept (they can be megabytes), and a file
// whose upload had not finished is not offered back as if it were stored.
const dropped = new Set(['file', 'data']);
const replacer = (key: string, value: unknown) => (dropped.has(key) ? undefined : value);

type FileEntry = { url?: unknown };
const storedOnly = (entries: unknown) => (Array.isArray(entries) ? entries.filter((e: FileEntry) => e && typeof e.url === 'string' && e.url) : entries);

/** Drops the entries of a restored row whose files were never stored. */
function withStoredFilesOnly(row: ParcelView): ParcelView {
	for (const holder of row.quanShuRen ?? []) {
		const card = holder.idCard as Record<string, unknown> | undefined;
		for (const side of ['frontIdCard', 'backIdCard']) {
			const value = card?.[side];
			if (value && typeof value === 'object' && !(value as FileEntry).url) card![side] = '';
		}
		if (holder.lqz) holder.lqz.lqzZmcl = storedOnly(holder.lqz.lqzZmcl) as never;
		if (holder.bdc) holder.bdc.bdcZmcl = storedOnly(holder.bdc.bdcZmcl) as never;
		holder.fj = storedOnly(holder.fj) as never;
		for (const agreement of holder.xy ?? []) agreement.xyZmcl = storedOnly(agreement.xyZmcl) as never;
	}
	return row;
}

export class EditDrafts {
	constructor(
		private readonly storage: DraftStorage | null,
		private readonly projectId: string
	) {}

	/** Keeps the edit; false when the device would not take it (storage full or unavailable). */
	keep(parcelId: string, base: ParcelView, draft: ParcelView, now = Date.now()): boolean {
		if (!this.storage) return false;
		try {
			const text = JSON.stringify({ parcelId, savedAt: now, base, draft } satisfies EditDraft, replacer);
			this.storage.setItem(keyOf(this.projectId, parcelId), text);
			return true;
		} catch {
			return false;
		}
	}

	get(parcelId: string): EditDraft | null {
		const text = this.storage?.getItem(keyOf(this.projectId, parcelId));
		if (!text) return null;
		try {
			const draft = JSON.parse(text) as EditDraft;
			if (draft?.parcelId !== parcelId || !draft.base || !draft.draft) return null;
			withStoredFilesOnly(draft.draft);
			return draft;
		} catch {
			return null;
		}
	}

	/** Every draft of the project, oldest first. */
	all(): EditDraft[] {
		if (!this.storage) return [];
		const prefix = keyOf(this.projectId, '');
		const ids: string[] = [];
		for (let i = 0; i < this.storage.length; i++) {
			const key = this.storage.key(i);
			if (key?.startsWith(prefix)) ids.push(key.slice(prefix.length));
		}
		return ids
			.map((id) => this.get(id))
			.filter((d): d is EditDraft => d !== null)
			.sort((a, b) => a.savedAt - b.savedAt);
	}

	remove(parcelId: string): void {
		try {
			this.storage?.removeItem(keyOf(this.projectId, parcelId));
		} catch {
			// Nothing kept, nothing to remove.
		}
	}
}

/** The device's local storage, when the page has one. */
export function deviceStorage(): DraftStorage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

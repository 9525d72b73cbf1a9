// Which documents carry which link key, kept from the decrypted documents so a
// finder by project, parcel or right holder reads and decrypts only its matches
// instead of the whole store.

/** The link keys the finders select on. */
export const INDEXED_KEYS = ['projectId', 'parcelId', 'righterId'] as const;
export type IndexedKey = (typeof INDEXED_KEYS)[number];

export class KeyIndex {
	private readonly byKey = new Map<IndexedKey, Map<string, Set<string>>>(INDEXED_KEYS.map((key) => [key, new Map()]));
	/** The entries each document holds, so a change can take them out again. */
	private readonly entriesOf = new Map<string, [IndexedKey, string][]>();
	/** Each document's bookkeeping fields (`_id`, `_rev`, ...) as JSON text. */
	private readonly heads = new Map<string, string>();

	/** Records the document's current keys and revision; null for a deleted document. */
	set(id: string, doc: Record<string, unknown> | null): void {
		this.heads.delete(id);
		if (doc) {
			const head: Record<string, unknown> = {};
			for (const field of Object.keys(doc)) if (field.startsWith('_')) head[field] = doc[field];
			this.heads.set(id, JSON.stringify(head));
		}
		for (const [key, value] of this.entriesOf.get(id) ?? []) {
			const ids = this.byKey.get(key)!.get(value);
			ids?.delete(id);
			if (ids?.size === 0) this.byKey.get(key)!.delete(value);
		}
		this.entriesOf.delete(id);
		if (!doc) return;
		const entries: [IndexedKey, string][] = [];
		for (const key of INDEXED_KEYS) {
			const value = doc[key];
			// Finders compare exactly with a text id; other values can never match one.
			if (typeof value !== 'string') continue;
			const values = this.byKey.get(key)!;
			let ids = values.get(value);
			if (!ids) values.set(value, (ids = new Set()));
			ids.add(id);
			entries.push([key, value]);
		}
		if (entries.length > 0) this.entriesOf.set(id, entries);
	}

	/** A fresh copy of the document's bookkeeping fields as last recorded. */
	head(id: string): Record<string, unknown> & { _id: string } {
		const text = this.heads.get(id);
		return text ? JSON.parse(text) : { _id: id };
	}

	/** Ids of the documents whose key equals the value, in `_id` order. */
	ids(key: IndexedKey, value: string): string[] {
		return [...(this.byKey.get(key)!.get(value) ?? [])].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
	}
}

// Which documents carry which link key, kept from the decrypted documents so a
// finder by project, parcel or right holder reads and decrypts only its matches
// instead of the whole store.
import { INDEXED_KEYS, type IndexedKey, type Links } from './cipherService';

export { INDEXED_KEYS, type IndexedKey, type Links };

/** A document as the index keeps it: revision, bookkeeping fields as JSON text, link keys. */
export interface Indexed {
	rev?: string;
	head: string;
	links: Links;
}
export type IndexEntry = [id: string, doc: Indexed];

export class KeyIndex {
	private readonly byKey = new Map<IndexedKey, Map<string, Set<string>>>(INDEXED_KEYS.map((key) => [key, new Map()]));
	/** Each document's bookkeeping fields (`_id`, `_rev`, ...) as JSON text, and its links. */
	private readonly docs = new Map<string, Indexed>();

	/** Records the document as it is stored now; null for a deleted one. */
	set(id: string, doc: Indexed | null): void {
		for (const key of INDEXED_KEYS) {
			const value = this.docs.get(id)?.links[key];
			if (value === undefined) continue;
			const ids = this.byKey.get(key)!.get(value);
			ids?.delete(id);
			if (ids?.size === 0) this.byKey.get(key)!.delete(value);
		}
		this.docs.delete(id);
		if (doc === null) return;
		const kept: Links = {};
		for (const key of INDEXED_KEYS) {
			const value = doc.links[key];
			// Finders compare exactly with a text id; other values can never match one.
			if (typeof value !== 'string') continue;
			kept[key] = value;
			const values = this.byKey.get(key)!;
			let ids = values.get(value);
			if (!ids) values.set(value, (ids = new Set()));
			ids.add(id);
		}
		this.docs.set(id, { rev: doc.rev, head: doc.head, links: kept });
	}

	/** The document as last recorded. */
	get(id: string): Indexed | undefined {
		return this.docs.get(id);
	}

	/** Ids of the documents whose key equals the value, in `_id` order. */
	ids(key: IndexedKey, value: string): string[] {
		return [...(this.byKey.get(key)!.get(value) ?? [])].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
	}

	/** Every document recorded, for saving the index. */
	entries(): IndexEntry[] {
		return [...this.docs];
	}

	get size(): number {
		return this.docs.size;
	}
}

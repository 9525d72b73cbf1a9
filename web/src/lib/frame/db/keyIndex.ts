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

const byId = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export class KeyIndex {
	private readonly byKey = new Map<IndexedKey, Map<string, Set<string>>>(INDEXED_KEYS.map((key) => [key, new Map()]));
	/** Each document's bookkeeping fields (`_id`, `_rev`, ...) as JSON text, and its links. */
	private readonly docs = new Map<string, Indexed>();
	/** Every id in `_id` order, until the next change of the set. */
	private sorted: string[] | null = null;

	/** Records the document as it is stored now; null for a deleted one. */
	set(id: string, doc: Indexed | null): void {
		for (const key of INDEXED_KEYS) {
			const value = this.docs.get(id)?.links[key];
			if (value === undefined) continue;
			const ids = this.byKey.get(key)!.get(value);
			ids?.delete(id);
			if (ids?.size === 0) this.byKey.get(key)!.delete(value);
		}
		if (this.docs.delete(id) !== (doc !== null)) this.sorted = null;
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

	/** How many documents are recorded. */
	get size(): number {
		return this.docs.size;
	}

	/** The document as last recorded. */
	get(id: string): Indexed | undefined {
		return this.docs.get(id);
	}

	/** Ids of the documents whose key equals the value, in `_id` order. */
	ids(key: IndexedKey, value: string): string[] {
		return [...(this.byKey.get(key)!.get(value) ?? [])].sort(byId);
	}

	/** Every document's id, in `_id` order. */
	allIds(): string[] {
		this.sorted ??= [...this.docs.keys()].sort(byId);
		return this.sorted.slice();
	}
}

// Stand-in for the tenure stores in the benchmark build of the map harness: the
// benchmark measures drawing, so the map reads its outlines from memory, with
// every finder answering from an index.
import { benchParcels, type BenchParcel, type BenchRighter } from './outlines';

type Doc = Record<string, unknown> & { _id: string };

class MemoryStore {
	docs: Doc[] = [];
	private by = new Map<string, Map<string, Doc[]>>();

	load(docs: Doc[]): void {
		this.docs = docs;
		this.by.clear();
	}

	private find(key: string, value: string): Doc[] {
		let index = this.by.get(key);
		if (!index) {
			index = new Map();
			for (const doc of this.docs) {
				const k = String(doc[key] ?? '');
				const list = index.get(k);
				if (list) list.push(doc);
				else index.set(k, [doc]);
			}
			this.by.set(key, index);
		}
		return index.get(value) ?? [];
	}

	async findByProjectId(id: string) {
		return this.find('projectId', id);
	}
	async findByParcelId(id: string) {
		return this.find('parcelId', id);
	}
	async findByRighterId(id: string) {
		return this.find('righterId', id);
	}
	async query() {
		return this.docs;
	}
	async singleDoc(id: string) {
		const doc = this.docs.find((d) => d._id === id);
		if (!doc) throw new Error('missing');
		return doc;
	}
	async create(doc: Doc) {
		this.docs.push(doc);
		this.by.clear();
		return { ok: true, id: doc._id, rev: '1' };
	}
	async editDoc(doc: Doc) {
		return { ok: true, id: doc._id, rev: '2' };
	}
	async removeDoc() {
		return undefined;
	}
}

export const ParcelDAO = new MemoryStore();
export const RighterDAO = new MemoryStore();
export const LqzDAO = new MemoryStore();
export const BdcqzDAO = new MemoryStore();
export const ProtocolDAO = new MemoryStore();
export class TenureStore extends MemoryStore {}
export { processingTime } from '$lib/tenure/stores/processingTime';

(window as unknown as Record<string, unknown>).__benchStores = {
	prepare(count: number) {
		const { parcels, righters } = benchParcels(count);
		ParcelDAO.load(parcels as unknown as BenchParcel[] as unknown as Doc[]);
		RighterDAO.load(righters as unknown as BenchRighter[] as unknown as Doc[]);
	}
};

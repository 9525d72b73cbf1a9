// Reading a project's parcel outlines and the names shown on their markers.
import type { OutlineFeature } from './undoHistory';
import { boxCentre, hasGeometry } from './geometry';
import { nextTask } from '$lib/frame/tasks';
import { copyData } from '$lib/frame/sameData';

type Doc = Record<string, unknown> & { _id: string };

/** Outlines worked on per task: a project's worth at once would block the page. */
const COPY_SLICE = 1000;

export interface ParcelReaders {
	findParcels(projectId: string): Promise<Doc[]>;
	/** Every right holder of the project, in store (`_id`) order. */
	findProjectRighters(projectId: string): Promise<Doc[]>;
}

export interface ParcelOutline {
	id: string;
	outline: OutlineFeature;
	/** Position among all the project's parcels, from 1, counting those without an outline. */
	index: number;
	label: string;
	centre: [number, number];
}

/**
 * The project's outlines in store order, labelled with their right holders'
 * names. Each store is read once for the whole project and the holders are
 * grouped by parcel here: a read per parcel would cost time growing with the
 * square of the parcels.
 */
export async function readParcelOutlines(projectId: string, readers: ParcelReaders): Promise<ParcelOutline[]> {
	const [parcels, righters] = await Promise.all([readers.findParcels(projectId), readers.findProjectRighters(projectId)]);
	const names = new Map<unknown, string[]>();
	for (const righter of righters) {
		const list = names.get(righter.parcelId);
		const name = String(righter.name ?? '');
		if (list) list.push(name);
		else names.set(righter.parcelId, [name]);
	}
	const result: ParcelOutline[] = [];
	for (const [i, parcel] of parcels.entries()) {
		// Working out every centre of a large project at once would block the page.
		if (i > 0 && i % COPY_SLICE === 0) await nextTask();
		if (!hasGeometry(parcel.polygon)) continue;
		const outline = parcel.polygon;
		result.push({
			id: parcel._id,
			outline,
			index: i + 1,
			label: (names.get(parcel._id) ?? []).join('、'),
			centre: boxCentre(outline)
		});
	}
	return result;
}

/** The project's parcel and right-holder documents, as another reader of the stores already has them. */
export interface ReadParcels {
	parcels: Doc[];
	righters: Doc[];
}

/**
 * Readers over documents read elsewhere, so the stores are not read twice.
 * The map changes its outlines in place while they are edited: it gets copies,
 * and the documents stay as their reader has them.
 */
export function readersOver(read: ReadParcels): ParcelReaders {
	return {
		async findParcels() {
			const copies: Doc[] = [];
			for (const [i, parcel] of read.parcels.entries()) {
				if (i > 0 && i % COPY_SLICE === 0) await nextTask();
				// The outline is all the map reads of a parcel.
				copies.push({ _id: parcel._id, polygon: hasGeometry(parcel.polygon) ? copyData(parcel.polygon) : undefined });
			}
			return copies;
		},
		findProjectRighters: async () => read.righters
	};
}

/**
 * Lets only the newest of overlapping requests through: a result that arrives
 * after a newer request started is dropped.
 */
export class Latest {
	private newest = 0;

	start(): () => boolean {
		const ticket = ++this.newest;
		return () => ticket === this.newest;
	}
}

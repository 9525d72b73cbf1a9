// Reading a project's parcel outlines and the names shown on their markers.
import type { OutlineFeature } from './undoHistory';
import { boxCentre, hasGeometry } from './geometry';

type Doc = Record<string, unknown> & { _id: string };

export interface ParcelReaders {
	findParcels(projectId: string): Promise<Doc[]>;
	findRighters(parcelId: string): Promise<Doc[]>;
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
 * The project's outlines in store order. Right holders are read one parcel
 * after another, as the marker labels need them.
 */
export async function readParcelOutlines(projectId: string, readers: ParcelReaders): Promise<ParcelOutline[]> {
	const parcels = await readers.findParcels(projectId);
	const result: ParcelOutline[] = [];
	for (const [i, parcel] of parcels.entries()) {
		if (!hasGeometry(parcel.polygon)) continue;
		const righters = await readers.findRighters(parcel._id);
		const outline = parcel.polygon;
		result.push({
			id: parcel._id,
			outline,
			index: i + 1,
			label: righters.map((r) => String(r.name ?? '')).join('、'),
			centre: boxCentre(outline)
		});
	}
	return result;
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

// Deleting a parcel from the stores: its certificates, agreements and right
// holders, then the parcel itself. The home asks the user first and updates
// its rows and map after.
import type { TenureStores } from '../load';
import { must } from '../parcelSave';

/** Removes the parcel's documents, then the parcel; a refused removal throws `WriteFailure`. */
export async function removeParcel(stores: TenureStores, parcelId: string): Promise<void> {
	const { lqz, bdcqz, protocols, righters, parcels } = stores;
	for (const store of [lqz, bdcqz, protocols, righters]) {
		for (const doc of await store.findByParcelId(parcelId)) await must(store.removeDoc(doc), store === righters ? '权属人' : '证件');
	}
	await must(parcels.removeDoc(await parcels.singleDoc(parcelId)), '地块');
}

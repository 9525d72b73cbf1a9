// The program's side of the map benchmark: the map test harness (the map
// component as the pages mount it) over the real, encrypted tenure stores,
// which this page fills once with the benchmark's project.
import '../../browser/map-harness/main';
import { ParcelDAO, RighterDAO } from '$lib/tenure/stores';
import { benchParcels, PROJECT_ID } from './outlines';

/** Documents per write: a large project is stored in many writes, as a first sync stores it. */
const BATCH = 1000;

(window as unknown as Record<string, unknown>).__benchStores = {
	/** Fills the stores unless they hold the project already; gives the number of parcels stored. */
	async seed(count: number): Promise<number> {
		const stored = await ParcelDAO.findByProjectId(PROJECT_ID);
		if (stored.length >= count) return stored.length;
		const { parcels, righters } = benchParcels(count);
		for (const [store, docs] of [
			[ParcelDAO, parcels],
			[RighterDAO, righters]
		] as const) {
			const db = store.open();
			for (let i = 0; i < docs.length; i += BATCH) await db.bulkDocs(docs.slice(i, i + BATCH) as unknown as Record<string, unknown>[]);
		}
		return parcels.length;
	},
	/**
	 * The stores open and answering, as they are when a user opens a project: one
	 * read of another project each, which brings their key index up to date.
	 */
	async ready(): Promise<void> {
		await Promise.all([ParcelDAO, RighterDAO].map((store) => store.findByProjectId('project_0_none')));
	}
};

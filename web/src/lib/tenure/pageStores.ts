// The page's tenure stores, in the shape the tenure routines take them.
import { BdcqzDAO, LqzDAO, ParcelDAO, ProtocolDAO, RighterDAO } from '$lib/tenure/stores';
import type { TenureStores } from './load';

export const pageStores: TenureStores = {
	parcels: ParcelDAO,
	righters: RighterDAO,
	lqz: LqzDAO,
	bdcqz: BdcqzDAO,
	protocols: ProtocolDAO
};

/** The stores the project home's rows are built from, in the order their change marks are kept. */
export const rowStores = [ParcelDAO, RighterDAO, LqzDAO, BdcqzDAO, ProtocolDAO] as const;

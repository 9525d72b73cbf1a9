// The tenure stores a project deletion reaches, in their fixed order. Loaded
// on demand: the list itself never reads a tenure record.
import type { CascadeStore } from './deleteProject';

export async function cascadeStores(): Promise<CascadeStore[]> {
	const { ParcelDAO, RighterDAO, LqzDAO, BdcqzDAO, ProtocolDAO } = await import('$lib/tenure/stores/tenureStores');
	return [ParcelDAO, RighterDAO, LqzDAO, BdcqzDAO, ProtocolDAO];
}

// Test-only page: the parcel list and the map-mode list over the real tenure
// stores (which sync with the document-server stand-in under the token the
// test stored), wired to the panel's write routines the way the ownership
// panel wires them. Tests seed records, mount, and read the events.
import { mount } from 'svelte';
import { BdcqzDAO, LqzDAO, ParcelDAO, ProtocolDAO, RighterDAO } from '$lib/map/stores';
import Harness from './Harness.svelte';

type Holder = { name: string; phone?: string; zjlx?: string; fj?: unknown[]; lqz?: Record<string, unknown>; bdc?: Record<string, unknown>; protocols?: Record<string, unknown>[] };
type Seed = { jUid?: unknown; jsfwr?: string; examineState?: number; rejectReason?: string; symj?: string; polygon?: unknown; holders?: Holder[] };

const w = window as unknown as Record<string, any>;
w.__listEvents = [];

async function must<T>(reply: Promise<T | undefined>): Promise<T> {
	const value = await reply;
	if (!value) throw new Error('not stored');
	return value;
}

w.__harness = {
	/** Stores parcels with their right holders and certificates; gives the parcel ids. */
	async seed(projectId: string, parcels: Seed[]): Promise<string[]> {
		const ids: string[] = [];
		for (const p of parcels) {
			const { holders = [{ name: '权属人1' }], ...fields } = p;
			const parcel = await must(ParcelDAO.create({ projectId, examineState: 0, rejectReason: '', symj: '', jsfwr: '', polygon: '', ...fields }));
			ids.push(parcel.id);
			for (const h of holders) {
				const { lqz, bdc, protocols, ...holder } = h;
				const links = { projectId, parcelId: parcel.id };
				const righter = await must(RighterDAO.create({ ...links, zjlx: '林权证', phone: '', fj: [], ...holder }));
				const owned = { ...links, righterId: righter.id };
				if (lqz) await must(LqzDAO.create({ ...owned, ...lqz }));
				if (bdc) await must(BdcqzDAO.create({ ...owned, ...bdc }));
				for (const agreement of protocols ?? []) await must(ProtocolDAO.create({ ...owned, ...agreement }));
			}
		}
		return ids;
	},
	/** The parcel as this page's store holds it, or null. */
	async parcel(id: string) {
		return ParcelDAO.singleDoc(id).catch(() => null);
	},
	mount(props: Record<string, unknown>) {
		mount(Harness, { target: document.getElementById('app')!, props: { props } });
	}
};

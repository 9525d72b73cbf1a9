// Test-only page: mounts the map component with the properties a test puts on
// the window, records the component's events and lets the test seed the stores.
import { mount } from 'svelte';
import { ParcelDAO, RighterDAO } from '$lib/tenure/stores';
import { registerStore, tabStates } from '$lib/frame/stores';
import Harness from './Harness.svelte';
import { exposeRenderer } from './exposeRenderer';

type Seed = { polygon?: unknown; names?: string[] };

const w = window as unknown as Record<string, any>;
w.__mapEvents = [];

exposeRenderer();
w.__harness = {
	async seed(projectId: string, parcels: Seed[]): Promise<string[]> {
		const ids: string[] = [];
		for (const p of parcels) {
			const doc: Record<string, unknown> = { projectId };
			const reply = await ParcelDAO.create(doc);
			if (!reply) throw new Error('parcel not stored');
			ids.push(reply.id);
			if (p.polygon) {
				// Stored outlines carry their parcel's id, as the project home keeps them.
				const outline = p.polygon as { properties?: Record<string, unknown> };
				doc.polygon = { ...outline, properties: { ...outline.properties, id: reply.id, jUid: 'u1' } };
				doc._rev = reply.rev;
				if (!(await ParcelDAO.editDoc(doc))) throw new Error('outline not stored');
			}
			for (const name of p.names ?? []) {
				await RighterDAO.create({ projectId, parcelId: reply.id, name });
			}
		}
		return ids;
	},
	/** Moves a stored parcel's outline east by `dx` degrees, as an edit on another device does. */
	async moveOutline(parcelId: string, dx: number): Promise<void> {
		const doc = (await ParcelDAO.singleDoc(parcelId)) as Record<string, any>;
		const shift = (c: unknown): unknown => (typeof (c as number[])[0] === 'number' ? [(c as number[])[0] + dx, (c as number[])[1]] : (c as unknown[]).map(shift));
		doc.polygon = { ...doc.polygon, geometry: { ...doc.polygon.geometry, coordinates: shift(doc.polygon.geometry.coordinates) } };
		if (!(await ParcelDAO.editDoc(doc))) throw new Error('outline not stored');
	},
	setUser(uid: string) {
		registerStore.setUserInfo({ uid });
	},
	setPageMode(mode: number) {
		tabStates.update((s) => ({ ...s, quanshuPage: { quanshuPageMode: mode } }));
	},
	mount(props: Record<string, unknown>) {
		mount(Harness, { target: document.getElementById('app')!, props: { props } });
	}
};

// Test-only page: the parcel list and the map-mode list over the real tenure
// stores (which sync with the document-server stand-in under the token the
// test stored), wired to the panel's write routines the way the ownership
// panel wires them. Tests seed records, mount, and read the events.
import { mount } from 'svelte';
import { BdcqzDAO, LqzDAO, ParcelDAO, ProtocolDAO, RighterDAO } from '$lib/tenure/stores';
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
	/** How many right holders of the parcel this page's store holds. */
	async holderCount(parcelId: string) {
		return (await RighterDAO.findByParcelId(parcelId)).length;
	},
	/** The parcel as this page's store holds it, or null. */
	async parcel(id: string) {
		return ParcelDAO.singleDoc(id).catch(() => null);
	},
	/** Rows made in memory: a project of `count` parcels with two right holders each. */
	syntheticRows(count: number, projectId: string) {
		const kinds = ['林权证', '不动产权证', '协议'];
		return Array.from({ length: count }, (_, i) => ({
			projectId,
			parcelId: `parcel_${1734400000000 + i}_b${i.toString(36)}`,
			parcelPermission: 3,
			polygon: { type: 'Feature', properties: { id: `parcel_${i}` }, geometry: { type: 'Polygon', coordinates: [[[118, 26], [118.001, 26], [118.001, 26.001], [118, 26]]] } },
			jUid: 'u3',
			jsfwr: i % 2 ? '李四' : '周八',
			symj: (i % 97 + 0.25).toFixed(2),
			examineState: i % 6,
			rejectReason: i % 6 === 3 || i % 6 === 5 ? '界址不清' : '',
			visiable: true,
			index: i + 1,
			quanShuRen: [0, 1].map((h) => ({
				righterId: `righter_${i}_${h}`,
				name: `权属人${i + 1}-${h + 1}`,
				phone: '139' + String(i).padStart(8, '0'),
				idCard: {},
				zjlx: kinds[(i + h) % 3],
				lqz: { lqzId: `lqz_${i}_${h}`, lqzQzh: `LQ-${i}`, lqzMj: '12.5', lqzMjUnit: '亩', lqzZzrq: '2040-01-01', lqzZmcl: [] },
				bdc: { bdcMjUnit: '公顷', bdcZzrq: '2050-01-01' },
				xy: (i + h) % 3 === 2 ? [{ _id: `protocol_${i}`, xyMc: '承包', xyQsrq: '2020-01-01', xyZzrq: '2035-01-01', xyZmcl: [] }] : undefined,
				syr: { syrXm: '受益人', syrSkyh: '农业银行', syrSkzh: '6228', syrFzbl: '50' },
				fj: []
			}))
		}));
	},
	mount(props: Record<string, unknown>) {
		mount(Harness, { target: document.getElementById('app')!, props: { props: props as never } });
	}
};

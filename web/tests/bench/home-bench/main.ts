// Benchmark page of homeBench.mjs: the project home over the real, encrypted
// tenure stores, which the page fills with one large project once; then it
// opens the home (mounting the page component as the router does) and reports
// when the list's rows and the map's parcels are on screen, and when a parcel
// picked in the list shows highlighted on the map.
import { mount, unmount } from 'svelte';
import type { FilterSpecification, Map as MapLibreMap } from 'maplibre-gl';
import { ProjectDAO } from '$lib/frame/db/ProjectDAO';
import { registerStore } from '$lib/frame/stores';
import { MENU_PROJECTS } from '$lib/frame/shell/menuRights';
import { BdcqzDAO, LqzDAO, ParcelDAO, ProtocolDAO, RighterDAO } from '$lib/tenure/stores';
import ProjectHomePage from '$lib/tenure/home/ProjectHomePage.svelte';
import { exposeRenderer } from '../../browser/map-harness/exposeRenderer';
import { outline } from '../../benchData';

export const PROJECT = 'project_1700000000000_home';
export const USER = { uid: 1, nickname: '技术员1' };
const TECHNICIANS = ['技术员1', '技术员2', '技术员3', '技术员4', '技术员5'];
const KINDS = ['林权证', '不动产权证', '协议'];
const id = (kind: string, i: number) => `${kind}_${1700000000000 + i}_${(i % 36).toString(36)}`;
const proof = (name: string) => ({ name, url: `http://127.0.0.1:9/vqz/vqz/r/zmcl/${name}` });

const w = window as unknown as Record<string, any>;
exposeRenderer();
registerStore.setUserInfo(USER);
// The project module's pages are shown only to a user with its menu right (all of its writes here).
registerStore.setUserPermissions({ [MENU_PROJECTS]: 15 });

/** The project's documents by store: every parcel has one right holder, every other one a second. */
function documents(parcels: number) {
	const docs: Record<string, Record<string, unknown>[]> = { parcel: [], righter: [], lqz: [], bdcqz: [], protocol: [] };
	let holder = 0;
	for (let i = 0; i < parcels; i++) {
		const parcelId = id('parcel', i);
		const technician = TECHNICIANS[i % TECHNICIANS.length];
		docs.parcel.push({
			_id: parcelId, projectId: PROJECT, polygon: outline(i, parcelId), jUid: 1 + (i % TECHNICIANS.length), jsfwr: technician,
			symj: ((i % 97) + 0.5).toFixed(2), examineState: i % 6, rejectReason: i % 6 === 3 ? '界址不清' : '', createdAt: i, updatedAt: i
		});
		for (let h = 0; h < (i % 2 ? 2 : 1); h++, holder++) {
			const righterId = id('righter', holder);
			const zjlx = KINDS[holder % 3];
			docs.righter.push({
				_id: righterId, projectId: PROJECT, parcelId, name: `权属人${holder}`, phone: '13800000000', zjlx, syrxm: '受益人', skyh: '农行',
				skzh: '6222', fzbl: '50', idCard: { frontIdCard: proof('front.png'), backIdCard: proof('back.png') },
				fj: [{ name: 'a.pdf', url: 'u', size: 1024, type: 'application/pdf', date: 1 }]
			});
			const links = { projectId: PROJECT, parcelId, righterId };
			if (zjlx === '林权证') docs.lqz.push({ _id: id('lqz', holder), ...links, qzh: `L-${holder}`, zdh: 'Z', mj: '12.5', mjdw: '亩', zl: '东山', zzrq: '2030-12-31', zmcl: [proof('证明.png')] });
			else if (zjlx === '不动产权证') docs.bdcqz.push({ _id: id('bdcqz', holder), ...links, bdcdydm: `D-${holder}`, mj: '3', mjdw: '公顷', gyqk: '单独所有', zmcl: [proof('证明.png')] });
			else docs.protocol.push({ _id: id('protocol', holder), ...links, xyMc: '流转协议', xyQsrq: '2024-01-01', xyZzrq: '2034-01-01', xyZmcl: [] });
		}
	}
	return docs;
}

const stores = { parcel: ParcelDAO, righter: RighterDAO, lqz: LqzDAO, bdcqz: BdcqzDAO, protocol: ProtocolDAO };
/** How many outlines a GeoJSON source holds, whether it was given them whole or as differences. */
const heldBy = (source: unknown) => {
	const data = (source as { _data?: { geojson?: { features?: unknown[] }; updateable?: Map<unknown, unknown> } })?._data;
	return data?.geojson?.features?.length ?? data?.updateable?.size ?? 0;
};

/** The ids of the sources the map spreads its parcel set over. */
const parcelSources = (m: MapLibreMap) => {
	const ids: string[] = [];
	while (m.getSource(ids.length ? `polygons-${ids.length}` : 'polygons')) ids.push(ids.length ? `polygons-${ids.length}` : 'polygons');
	return ids;
};

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve)));

let home: ReturnType<typeof mount> | null = null;

w.__bench = {
	/** Fills the stores once (a later page load finds them filled); gives the number of parcels stored. */
	async seed(parcels: number): Promise<number> {
		const stored = await ParcelDAO.findByProjectId(PROJECT);
		if (stored.length >= parcels) return stored.length;
		const docs = documents(parcels);
		for (const [kind, list] of Object.entries(docs)) {
			const store = stores[kind as keyof typeof stores].open();
			for (let i = 0; i < list.length; i += 1000) await store.bulkDocs(list.slice(i, i + 1000));
		}
		await ProjectDAO.open().bulkDocs([
			{
				_id: PROJECT, name: '万宗地基准项目', province: '福建省', city: '三明市', county: '永安市', lngLat: [118.5, 26.5], area: '10000',
				plUid: 1, tlUid: 2, jUid: [1, 2, 3, 4, 5], sUid: [6], dUid: [7], uid: 1, uids: [1, 2, 3, 4, 5, 6, 7], cid: 1, remark: '基准'
			}
		]);
		return docs.parcel.length;
	},
	/** The stores open and answering: one read of another project each, which builds what a first read builds. */
	async ready(): Promise<void> {
		await Promise.all([...Object.values(stores), ProjectDAO].map((store) => store.open().findByProjectId('project_0_none')));
		await ProjectDAO.singleDoc(PROJECT);
	},
	/**
	 * Opens the project home; resolves with the times (ms from the call) at which
	 * the first list rows were on screen, the outlines were handed to the map's
	 * renderer, the map's parcels were on screen, and the map was still with
	 * everything in view drawn.
	 */
	open(parcels: number): Promise<{ start: number; rows: number; made: number; styled: number; loaded: number; mapData: number; map: number; settled: number; rowsInDocument: number }> {
		if (home) unmount(home);
		history.replaceState(null, '', `?projectId=${encodeURIComponent(PROJECT)}`);
		const previous = w.__maplibre;
		return new Promise((resolve, reject) => {
			const start = performance.now();
			const left = (event: Event) => reject(new Error(`the project home sent the user to ${(event as CustomEvent).detail}`));
			addEventListener('bench-leave', left, { once: true });
			const marks = { start, rows: 0, made: 0, styled: 0, loaded: 0, mapData: 0, map: 0, settled: 0, rowsInDocument: 0 };
			const done = () => {
				if (!marks.rows || !marks.settled) return;
				marks.rowsInDocument = document.querySelectorAll('.row[data-parcel-id]').length;
				removeEventListener('bench-leave', left);
				resolve(marks);
			};
			const watchRows = () => {
				if (document.querySelector('.row[data-parcel-id]')) {
					// In the document now; on screen with the next frame.
					void frame().then(() => ((marks.rows = performance.now() - start), done()));
				} else requestAnimationFrame(watchRows);
			};
			const watchMap = () => {
				const m = w.__maplibre as MapLibreMap | undefined;
				if (!m || m === previous) return void setTimeout(watchMap, 5);
				if (!marks.made) {
					// When the map was made, had its style, and loaded (its first view drawn).
					marks.made = performance.now() - start;
					const styled = () => (marks.styled ||= performance.now() - start);
					// The style may have loaded before this look (its sources' tiles still loading).
					if ((m as unknown as { style?: { _loaded?: boolean } }).style?._loaded) styled();
					else m.once('style.load', styled);
					if (m.loaded()) marks.loaded = marks.made;
					else m.once('load', () => (marks.loaded = performance.now() - start));
				}
				if (!m.getSource('polygons')) return void setTimeout(watchMap, 5);
				const onRender = () => {
					const sources = parcelSources(m);
					const count = sources.reduce((n, id) => n + heldBy(m.getSource(id)), 0);
					// Every outline handed to the renderer (whole or as differences).
					if (!marks.mapData && count >= parcels) marks.mapData = performance.now() - start;
					// All outlines handed to the renderer, parsed by its worker, and tiles of them drawn.
					const tiles = (m as unknown as { style: { tileManagers: Record<string, { getRenderableIds(): unknown[] }> } }).style.tileManagers;
					const drawn = (id: string) => m.getSource(id)!.loaded() && tiles[id].getRenderableIds().length > 0;
					if (count < parcels || !sources.every(drawn)) return;
					m.off('render', onRender);
					marks.map = performance.now() - start;
					// And the map still, with every tile in view drawn (the fly to the project ended).
					m.once('idle', () => ((marks.settled = performance.now() - start), done()));
				};
				m.on('render', onRender);
				m.triggerRepaint();
			};
			home = mount(ProjectHomePage, { target: document.getElementById('app')! });
			watchRows();
			watchMap();
		});
	},
	/** Waits until the map is still (the fly to the project ended) and all its tiles drawn. */
	idle(): Promise<void> {
		const m = w.__maplibre as MapLibreMap;
		return new Promise((resolve) => {
			m.once('idle', () => resolve());
			m.triggerRepaint();
		});
	},
	/** Puts the map over the i-th parcel at zoom 13 and waits until it is drawn. */
	async jumpToParcel(i: number): Promise<void> {
		const m = w.__maplibre as MapLibreMap;
		const ring = outline(i, '').geometry.coordinates[0];
		m.jumpTo({ center: [ring[0][0] - 0.001, ring[0][1]], zoom: 13 });
		await w.__bench.idle();
	},
	/**
	 * Arms a watch for the next click: resolves with the times (ms from the click)
	 * at which the map marks the parcel's outline selected and at which a frame
	 * with the parcels' tiles loaded has been drawn after that.
	 */
	watchSelection(parcelId: string): void {
		const m = w.__maplibre as MapLibreMap;
		const sources = parcelSources(m);
		// The parcel's outline, not its name's point.
		const filter: FilterSpecification = ['all', ['==', ['get', 'id'], parcelId], ['!=', ['geometry-type'], 'Point']];
		const source = sources.find((id) => m.querySourceFeatures(id, { filter }).length > 0);
		const [feature] = source ? m.querySourceFeatures(source, { filter }) : [];
		if (feature?.id === undefined) throw new Error(`parcel ${parcelId} is not on the map`);
		const selected = () => m.getFeatureState({ source: source!, id: feature.id }).selected === true;
		if (selected()) throw new Error(`parcel ${parcelId} is selected already`);
		w.__selection = new Promise((resolve) => {
			document.addEventListener(
				'click',
				() => {
					const click = performance.now();
					let painted = 0;
					const onRender = () => {
						if (!painted && selected()) painted = performance.now() - click;
						if (!painted || !sources.every((id) => m.isSourceLoaded(id))) return;
						m.off('render', onRender);
						resolve({ click, painted, shown: performance.now() - click });
					};
					m.on('render', onRender);
				},
				{ capture: true, once: true }
			);
		});
	},
	/**
	 * A right holder renamed on another device: the new revision is written as
	 * the replication writes what it pulls (its revision given, not made
	 * here), so the page takes it for a change from elsewhere, not its own.
	 */
	async renameHolder(i: number, name: string): Promise<void> {
		const [holder] = await RighterDAO.findByParcelId(id('parcel', i));
		const [start, hash] = String(holder._rev).split('-');
		const next = (Number(start) + 1).toString();
		const nextHash = `${hash.slice(0, 24)}${Date.now().toString(16)}`.slice(0, 32);
		const db = (await RighterDAO.open().ready) as unknown as { bulkDocs(docs: unknown[], options: { new_edits: false }): Promise<unknown[]> };
		const renamed = { ...holder, name, _rev: `${next}-${nextHash}`, _revisions: { start: Number(next), ids: [nextHash, hash] } };
		await db.bulkDocs([renamed], { new_edits: false });
	},
	parcelId: (i: number) => id('parcel', i)
};

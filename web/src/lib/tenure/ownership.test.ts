// @vitest-environment node
// The ownership panel's writes through real encrypted stores that replicate
// with the document-server stand-in.
import '$lib/frame/db/testEnv';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDocServer, testOptions, TOKEN, uniqueKind, type DocServer } from '$lib/frame/db/testKit';
import type { StoredDoc } from '$lib/frame/db/DocumentDB';
import { HolderTenureStore, LinkedTenureStore, TenureStore } from '$lib/map/stores/tenureStores';
import { keyFromStoredUrl, storedUrl, uploadEntries } from './documents';
import type { TenureStores } from './load';
import { MSG_KEEP_ONE, MSG_NAME_FIRST, MSG_SAVE_FAILED, OwnershipRecords } from './ownership';
import { emptyFormState, fillFormFromRow, KIND_BDC, KIND_LQZ, KIND_XY, type ProjectRoles } from './records';
import { fakeServices, type FakeServices } from './testServices';

let server: DocServer;
beforeAll(async () => {
	server = await startDocServer();
});
afterAll(async () => {
	for (const store of opened) store.open().stopSync();
	await server?.close();
});

const opened: TenureStore[] = [];
function freshStores() {
	const options = () => testOptions({ remoteUrl: server.url, getToken: () => TOKEN, backOff: () => 500 });
	const make = <T extends TenureStore>(store: T) => (opened.push(store), store);
	return {
		parcels: make(new TenureStore(uniqueKind('parcel'), options)),
		righters: make(new LinkedTenureStore(uniqueKind('righter'), options)),
		lqz: make(new HolderTenureStore(uniqueKind('lqz'), options)),
		bdcqz: make(new HolderTenureStore(uniqueKind('bdcqz'), options)),
		protocols: make(new HolderTenureStore(uniqueKind('protocol'), options))
	};
}
type Stores = ReturnType<typeof freshStores>;

const PROJECT = 'project_1734400000000_p1';
const user = { uid: 'u-tech', nickname: '小林' };
const project: ProjectRoles = { plUid: 'lead', tlUid: 'tech-lead', sUid: ['reviewer'], dUid: ['approver'] };
const outline = { type: 'Feature', properties: { name: '一号' }, geometry: { type: 'Polygon', coordinates: [[[118, 26], [118.001, 26], [118.001, 26.001], [118, 26]]] } };
const dataUrl = 'data:application/pdf;base64,JVBERi0=';

function panel(stores: TenureStores, services: FakeServices = fakeServices(), hooks = {}) {
	return new OwnershipRecords({ projectId: PROJECT, user, stores, services, loadProject: async () => project, hooks });
}

/** Every document of the project, per store, without the bookkeeping. */
async function contents(stores: Stores) {
	const read = async (store: TenureStore) => (await store.findByProjectId(PROJECT)) as StoredDoc[];
	return {
		parcels: await read(stores.parcels),
		righters: await read(stores.righters),
		lqz: await read(stores.lqz),
		bdcqz: await read(stores.bdcqz),
		protocols: await read(stores.protocols)
	};
}
const counts = async (stores: Stores) =>
	Object.fromEntries(Object.entries(await contents(stores)).map(([kind, docs]) => [kind, docs.length]));

describe('adding a parcel', () => {
	it('stores a parcel with a right holder "权属人1" and an empty forest-right certificate, and opens it in the list editor', async () => {
		const stores = freshStores();
		const events: unknown[] = [];
		const records = panel(stores, fakeServices(), {
			openListEdit: (i: number) => events.push(['edit', i]),
			parcelAdded: (id: string) => events.push(['added', id])
		});
		await records.getProjectData();
		expect(await records.addParcel()).toBe(true);

		const { parcels, righters, lqz } = await contents(stores);
		expect(parcels).toHaveLength(1);
		const parcelId = parcels[0]._id;
		// The outline rewrite was awaited: its ids are there at once.
		expect(parcels[0]).toMatchObject({ projectId: PROJECT, polygon: { properties: { id: parcelId, jUid: 'u-tech' } }, jUid: 'u-tech', jsfwr: '小林', symj: '', examineState: 0, rejectReason: '' });
		expect(righters).toMatchObject([{ parcelId, name: '权属人1', zjlx: KIND_LQZ }]);
		expect(lqz).toMatchObject([{ parcelId, righterId: righters[0]._id, mjdw: '亩', zmcl: [] }]);
		expect(records.rows).toHaveLength(1);
		expect(records.rows[0]).toMatchObject({ parcelId, parcelPermission: 3, index: 1, visiable: true });
		expect(records.rows[0].quanShuRen[0]).toMatchObject({ righterId: righters[0]._id, name: '权属人1', lqz: { lqzId: lqz[0]._id, lqzMjUnit: '亩' } });
		expect(records.selectedIndex).toBe(0);
		expect(events).toEqual([['edit', 0], ['added', parcelId]]);
	});

	it('is refused while the shown right holder has no name', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const records = panel(stores, services);
		await records.addParcel();
		records.rows[0].quanShuRen[0].name = '';
		expect(await records.addParcel()).toBe(false);
		expect(records.addQsr()).toBe(false);
		expect(services.reports).toEqual([MSG_NAME_FIRST, MSG_NAME_FIRST]);
		expect((await counts(stores)).parcels).toBe(1);
	});
});

describe('saveItem', () => {
	it('0: creates the parcel, its holder, its agreements and their files, then reloads', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const records = panel(stores, services);
		records.form.inputPolygon = outline;
		records.form.inputSyMj = '1.50';
		records.form.inputName = '张三';
		records.form.inputZjlx = KIND_XY;
		records.form.inputXy = [
			{ inputXyMc: '流转协议', inputXyQsrq: '2024-01-01', inputXyZzrq: '2034-01-01', inputXyZmcl: [{ name: '协议.pdf', url: '', data: dataUrl }] },
			{ inputXyMc: '补充协议', inputXyQsrq: '2025-01-01', inputXyZzrq: '2035-01-01', inputXyZmcl: [{ name: '协议.pdf', url: '', data: dataUrl }] }
		];
		expect(await records.saveItem(0)).toBe(true);

		const stored = await contents(stores);
		expect(Object.fromEntries(Object.entries(stored).map(([k, v]) => [k, v.length]))).toEqual({ parcels: 1, righters: 1, lqz: 0, bdcqz: 0, protocols: 2 });
		const righterId = stored.righters[0]._id;
		expect(stored.parcels[0].polygon).toEqual({ ...outline, properties: { name: '一号', id: stored.parcels[0]._id, jUid: 'u-tech' } });
		expect(stored.protocols.map((p) => [p.name, p.qsrq, p.righterId, (p.zmcl as { url: string }[]).map((f) => keyFromStoredUrl(f.url))])).toEqual([
			['流转协议', '2024-01-01', righterId, [`vqz/${righterId}/xyZmcl/协议.pdf`]],
			['补充协议', '2025-01-01', righterId, [`vqz/${righterId}/xyZmcl/协议(2).pdf`]]
		]);
		expect(services.objects.size).toBe(2);
		expect(records.rows).toHaveLength(1);
		expect(records.rows[0].quanShuRen[0].xy).toHaveLength(2);
		expect(services.reports).toEqual([]);
	});

	it('1: edits the shown holder, switches its kind and removes the documents of its old kind', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const records = panel(stores, services);
		await records.addParcel();
		records.form.inputName = '李四';
		records.form.inputZjlx = KIND_BDC;
		records.form.inputBdcDydm = 'D-1';
		records.form.inputBdcZmcl = [{ name: '证.png', url: '', data: dataUrl }];
		records.form.inputSyMj = '3.00';
		expect(await records.saveItem(1)).toBe(true);

		let stored = await contents(stores);
		expect(stored.parcels[0].symj).toBe('3.00');
		expect(stored.righters).toMatchObject([{ name: '李四', zjlx: KIND_BDC }]);
		expect(stored.lqz).toEqual([]);
		expect(stored.bdcqz).toMatchObject([{ bdcdydm: 'D-1', gyqk: '单独所有', zmcl: [{ name: '证.png', url: storedUrl(`vqz/${stored.righters[0]._id}/bdcZmcl/证.png`) }] }]);
		expect(records.rows[0].quanShuRen[0].bdc.bdcId).toBe(stored.bdcqz[0]._id);

		// A new holder added in memory is created by the next form save.
		records.selectedIndex = 0;
		records.addQsr();
		expect(records.form.inputName).toBe('权属人2');
		records.form.inputZjlx = KIND_LQZ;
		records.form.inputLqzQzh = 'L-7';
		expect(await records.saveItem(1)).toBe(true);
		stored = await contents(stores);
		expect(stored.righters.map((r) => r.name)).toEqual(['李四', '权属人2']);
		expect(stored.lqz).toMatchObject([{ qzh: 'L-7', righterId: stored.righters[1]._id }]);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 2, lqz: 1, bdcqz: 1, protocols: 0 });
	});

	it('1: gives a holder that turns to agreements its own, leaving the entries’ former holder’s alone', async () => {
		const stores = freshStores();
		const records = panel(stores);
		records.form.inputName = '甲';
		records.form.inputZjlx = KIND_XY;
		records.form.inputXy = [{ inputXyMc: '甲的协议', inputXyQsrq: '', inputXyZzrq: '', inputXyZmcl: [] }];
		await records.saveItem(0);
		records.form = emptyFormState(user);
		await records.addParcel();
		// The form was filled from 甲 before: its agreement entry, with 甲's id, stays while 乙 is shown.
		const [first] = records.rows;
		records.selectedIndex = 1;
		records.righterIndex = 0;
		fillFormFromRow(records.form, first, first.quanShuRen[0]);
		const stale = records.form.inputXy[0];
		fillFormFromRow(records.form, records.rows[1], records.rows[1].quanShuRen[0]);
		expect(records.form.inputXy).toEqual([stale]);
		records.form.inputZjlx = KIND_XY;
		records.form.inputXy[0] = { ...stale, inputXyMc: '乙的协议' };
		expect(await records.saveItem(1)).toBe(true);

		const stored = await contents(stores);
		const names = Object.fromEntries(stored.righters.map((r) => [r._id, r.name]));
		expect(stored.protocols.map((p) => [names[p.righterId as string], p.name])).toEqual([['甲', '甲的协议'], ['权属人1', '乙的协议']]);
		expect(stored.lqz).toEqual([]);
	});

	it('2: writes the list edit, resets a rejected parcel and stores a new agreement once when saved twice', async () => {
		const stores = freshStores();
		const records = panel(stores);
		await records.addParcel();
		const parcel = await stores.parcels.singleDoc(records.rows[0].parcelId);
		await stores.parcels.editDoc({ ...parcel, examineState: 5, rejectReason: '材料不全' });
		const row = records.rows[0];
		row.examineState = 5;
		row.symj = '2.00';
		const holder = row.quanShuRen[0];
		holder.name = '王五';
		holder.zjlx = KIND_XY;
		holder.xy = [{ xyMc: '新协议', xyQsrq: '2024-05-01', xyZzrq: '2029-05-01', xyZmcl: [] }];
		holder.idCard = { frontIdCard: { name: 'f.png', url: 'u', data: 'x' } as never, backIdCard: 'data:image/png;base64,AA==' };
		records.selectedIndex = 0;
		records.addQsr();
		row.quanShuRen[1].lqz.lqzQzh = 'L-9';

		records.editIndex = 0;
		expect(await records.saveItem(2)).toBe(true);
		records.editIndex = 0;
		holder.xy[0].xyMc = '新协议（改）';
		expect(await records.saveItem(2)).toBe(true);

		const stored = await contents(stores);
		expect(stored.parcels[0]).toMatchObject({ examineState: 0, rejectReason: '材料不全', symj: '2.00' });
		expect(row.examineState).toBe(0);
		expect(stored.righters).toMatchObject([
			{ name: '王五', zjlx: KIND_XY, idCard: { frontIdCard: { name: 'f.png', url: 'u' }, backIdCard: 'data:image/png;base64,AA==' } },
			{ name: '权属人2', zjlx: KIND_LQZ }
		]);
		expect(stored.protocols).toHaveLength(1);
		expect(stored.protocols[0]).toMatchObject({ xyMc: '新协议（改）', righterId: holder.righterId, parcelId: row.parcelId });
		expect(holder.xy[0]._id).toBe(stored.protocols[0]._id);
		// The first holder's certificate of its former kind is gone, and its row forgot it; the new holder's is created once.
		expect(stored.lqz.map((d) => d.qzh)).toEqual(['L-9']);
		expect(holder.lqz.lqzId).toBeUndefined();
		expect(records.editIndex).toBeNull();
	});

	it('reports a write that fails and stops there', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const failing: Stores = { ...stores, righters: Object.assign(Object.create(stores.righters), { create: async () => undefined }) };
		const records = panel(failing, services);
		records.form.inputName = '张三';
		expect(await records.saveItem(0)).toBe(false);
		expect(services.reports).toEqual([MSG_SAVE_FAILED]);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 0, lqz: 0, bdcqz: 0, protocols: 0 });
	});

	it('reports a stale write of the list edit', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const records = panel(stores, services);
		await records.addParcel();
		const stale: Stores = { ...stores, lqz: Object.assign(Object.create(stores.lqz), { editDoc: async () => undefined }) };
		const again = panel(stale, services);
		await again.getProjectData();
		again.editIndex = 0;
		expect(await again.saveItem(2)).toBe(false);
		expect(services.reports).toEqual([MSG_SAVE_FAILED]);
		expect(again.editIndex).toBe(0);
	});

	it('does not store a file whose upload failed, says so, keeps the form open, and stores it with the next save', async () => {
		const stores = freshStores();
		const services = fakeServices();
		services.failing.add('坏.png');
		const modes: number[] = [];
		const records = panel(stores, services, { setMode: (m: number) => modes.push(m) });
		records.form.inputName = '张三';
		records.form.inputLqzZmcl = [{ name: '坏.png', url: '', data: dataUrl }, { name: '好.png', url: '', data: dataUrl }];
		expect(await records.saveItem(0)).toBe(false);
		const { lqz } = await contents(stores);
		expect((lqz[0].zmcl as { name: string }[]).map((f) => f.name)).toEqual(['好.png']);
		expect(services.reports).toEqual(['文件"坏.png"上传失败，请重试']);
		// Nothing counts as done: the form stays, with the file still pending.
		expect(modes).toEqual([]);
		expect(records.form.inputLqzZmcl.map((f) => [f.name, !!f.url])).toEqual([['坏.png', false], ['好.png', true]]);

		services.failing.clear();
		expect(await records.saveItem(0)).toBe(true);
		const after = await contents(stores);
		expect(Object.fromEntries(Object.entries(after).map(([k, v]) => [k, v.length]))).toEqual({ parcels: 1, righters: 1, lqz: 1, bdcqz: 0, protocols: 0 });
		expect((after.lqz[0].zmcl as { name: string }[]).map((f) => f.name).sort()).toEqual(['坏.png', '好.png']);
		expect(services.objects.size).toBe(2);
		expect(modes).toEqual([0]);
	});

	it('goes on with the parcel a failed new-parcel save began, agreements included, instead of storing another', async () => {
		const stores = freshStores();
		const services = fakeServices();
		let refuse = true;
		const flaky = Object.assign(Object.create(stores.protocols), {
			create: async (doc: Record<string, unknown>) => {
				// The second agreement's write fails once.
				if (refuse && doc.name === '补充协议') return (refuse = false), undefined;
				return stores.protocols.create(doc);
			}
		});
		const records = panel({ ...stores, protocols: flaky }, services);
		records.form.inputName = '张三';
		records.form.inputPolygon = outline;
		records.form.inputZjlx = KIND_XY;
		records.form.inputXy = [
			{ inputXyMc: '流转协议', inputXyQsrq: '2024-01-01', inputXyZzrq: '2034-01-01', inputXyZmcl: [{ name: '协议.pdf', url: '', data: dataUrl }] },
			{ inputXyMc: '补充协议', inputXyQsrq: '2025-01-01', inputXyZzrq: '2035-01-01', inputXyZmcl: [] }
		];
		expect(await records.saveItem(0)).toBe(false);
		expect(services.reports).toEqual([MSG_SAVE_FAILED]);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 1, lqz: 0, bdcqz: 0, protocols: 1 });

		// The outline drawn again meanwhile still gets the parcel's ids.
		records.form.inputPolygon = { ...outline, properties: {} };
		expect(await records.saveItem(0)).toBe(true);
		const stored = await contents(stores);
		expect(Object.fromEntries(Object.entries(stored).map(([k, v]) => [k, v.length]))).toEqual({ parcels: 1, righters: 1, lqz: 0, bdcqz: 0, protocols: 2 });
		expect(stored.protocols.map((p) => p.name).sort()).toEqual(['流转协议', '补充协议']);
		expect(stored.parcels[0].polygon).toMatchObject({ properties: { id: stored.parcels[0]._id, jUid: 'u-tech' } });
		expect(services.objects.size).toBe(1);
		expect(records.rows).toHaveLength(1);
	});
});

describe('files of a right holder added in memory', () => {
	it('are uploaded under its id once it is stored, and the list save does not store it twice', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const records = panel(stores, services);
		await records.addParcel();
		records.addQsr();
		const [row] = records.rows;
		const added = row.quanShuRen[1];
		expect(added.righterId).toBeUndefined();
		const id = await records.ensureStoredRighter(row, added);
		expect(id).toMatch(/^righter/);
		expect(added.righterId).toBe(id);
		expect(await records.ensureStoredRighter(row, added)).toBe(id);

		const entry = { name: '身份证.png', url: '', type: 'image/png', size: 1, date: 1, data: 'data:image/png;base64,AQ==' };
		expect(await uploadEntries(services, id, 5, [entry], added.fj)).toEqual([]);
		expect(keyFromStoredUrl(entry.url)).toBe(`vqz/${id}/fj/身份证.png`);
		added.fj.push(entry);

		records.editIndex = 0;
		expect(await records.saveItem(2)).toBe(true);
		const { righters } = await contents(stores);
		expect(righters.map((r) => [r._id, (r.fj as { url: string }[]).map((f) => f.url)])).toEqual([
			[row.quanShuRen[0].righterId, []],
			[id, [entry.url]]
		]);
	});

	it('are written and deleted by uploadFj and deleteFj of the shown holder, failures shown', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const records = panel(stores, services);
		await records.addParcel();
		records.addQsr();
		const proofs = [
			{ name: '证.png', url: '', data: 'data:image/png;base64,AQ==' },
			{ name: '证.png', url: '', data: 'data:image/png;base64,Ag==' }
		];
		records.form.inputLqzZmcl = proofs;
		expect(await records.uploadFj(2)).toEqual([]);
		const id = records.shownRighter!.righterId!;
		expect(proofs.map((p) => keyFromStoredUrl(p.url))).toEqual([`vqz/${id}/lqzZmcl/证.png`, `vqz/${id}/lqzZmcl/证(2).png`]);

		services.failing.add('证(2).png');
		records.form.inputRemovedLqzZmcl = proofs;
		expect(await records.deleteFj(2)).toEqual([proofs[1]]);
		expect(records.form.inputRemovedLqzZmcl).toEqual([proofs[1]]);
		expect([...services.objects.keys()]).toEqual([`vqz/${id}/lqzZmcl/证(2).png`]);
		expect(services.reports).toEqual(['文件"证.png"删除失败，请重试']);
	});
});

describe('deleting', () => {
	it('removes certificates, agreements, holders, then the parcel, and leaves other parcels', async () => {
		const stores = freshStores();
		const order: string[] = [];
		const recording = <T extends object>(store: T, kind: string): T =>
			Object.assign(Object.create(store), {
				removeDoc: (doc: Record<string, unknown>) => {
					order.push(kind);
					return (store as unknown as TenureStore).removeDoc(doc);
				}
			});
		const watched: Stores = {
			parcels: recording(stores.parcels, 'parcel'),
			righters: recording(stores.righters, 'righter'),
			lqz: recording(stores.lqz, 'lqz'),
			bdcqz: recording(stores.bdcqz, 'bdcqz'),
			protocols: recording(stores.protocols, 'protocol')
		};
		const deleted: string[] = [];
		const records = panel(watched, fakeServices(), { parcelDeleted: (id: string) => deleted.push(id) });
		await records.addParcel();
		await records.addParcel();
		const [first, second] = records.rows;
		records.selectedIndex = 0;
		records.addQsr();
		first.quanShuRen[1].zjlx = KIND_XY;
		first.quanShuRen[1].xy = [{ xyMc: 'a', xyQsrq: '', xyZzrq: '', xyZmcl: [] }, { xyMc: 'b', xyQsrq: '', xyZzrq: '', xyZmcl: [] }];
		records.addQsr();
		first.quanShuRen[2].zjlx = KIND_BDC;
		records.editIndex = 0;
		await records.saveItem(2);
		expect(await counts(stores)).toEqual({ parcels: 2, righters: 4, lqz: 2, bdcqz: 1, protocols: 2 });

		expect(await records.deleteItem(0, true)).toBe(true);
		expect(order).toEqual(['lqz', 'bdcqz', 'protocol', 'protocol', 'righter', 'righter', 'righter', 'parcel']);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 1, lqz: 1, bdcqz: 0, protocols: 0 });
		expect(records.rows.map((r) => [r.parcelId, r.index])).toEqual([[second.parcelId, 2]]);
		expect(deleted).toEqual([first.parcelId]);
		expect(records.selectedIndex).toBeNull();
	});

	it('keeps the last right holder and removes a stored one with its documents', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const records = panel(stores, services);
		await records.addParcel();
		expect(await records.deleteQsr(0)).toBe(false);
		expect(services.reports).toEqual([MSG_KEEP_ONE]);

		records.addQsr();
		records.editIndex = 0;
		await records.saveItem(2);
		expect(await counts(stores)).toMatchObject({ righters: 2, lqz: 2 });
		expect(await records.deleteQsr(1)).toBe(true);
		expect(records.righterIndex).toBe(0);
		expect(await counts(stores)).toMatchObject({ righters: 1, lqz: 1 });
	});
});

describe('the reload', () => {
	it('loads a holder whose certificate is missing, and the rows reach the document server', async () => {
		const stores = freshStores();
		const records = panel(stores);
		await records.addParcel();
		const [certificate] = await stores.lqz.findByProjectId(PROJECT);
		await stores.lqz.removeDoc(certificate);
		expect(await records.getProjectData()).toBe(true);
		expect(records.rows[0].quanShuRen[0].lqz).toEqual({ lqzMjUnit: '亩', lqzZmcl: [] });

		const remote = server.db('vqz_' + stores.parcels.kind);
		let docs: unknown[] = [];
		for (let waited = 0; docs.length === 0 && waited < 10000; waited += 100) {
			docs = (await remote.allDocs({ include_docs: true })).rows.map((r) => r.doc);
			if (docs.length === 0) await new Promise((r) => setTimeout(r, 100));
		}
		expect(docs).toMatchObject([{ _id: records.rows[0].parcelId, projectId: PROJECT }]);
	});
});

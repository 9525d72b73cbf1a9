// @vitest-environment node
// The project home's state and its writes, through real encrypted stores. A
// change "elsewhere" is a write straight into the stores, as a document
// arriving by live sync is. The stores do not replicate: no test here looks at
// the document server, and replication was most of each test's work.
import '$lib/frame/db/testEnv';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { testOptions, uniqueKind } from '$lib/frame/db/testKit';
import type { StoredDoc } from '$lib/frame/db/DocumentDB';
import { HolderTenureStore, LinkedTenureStore, TenureStore } from '$lib/tenure/stores/tenureStores';
import { keyFromStoredUrl, storedUrl, uploadEntries } from '../documents';
import { deleteZmcl } from '../formFiles';
import type { DraftStorage } from '../editDrafts';
import { addListFile, removeListAgreement, replaceListIdCard, rowFileUrls } from '../listFiles';
import type { TenureStores } from '../load';
import { KIND_BDC, KIND_LQZ, KIND_XY, type ProjectRoles } from '../records';
import { fakeServices, type FakeServices } from '../testServices';
import { MSG_CHANGED_ELSEWHERE, MSG_DELETE_FAILED, MSG_KEEP_ONE, MSG_NAME_FIRST, MSG_SAVE_FAILED, ProjectHome, type MapLink, type Prompt } from './homeState.svelte';
import { noChanges } from './liveChanges';
import { MSG_STATE_CHANGED } from './review';

const opened: TenureStore[] = [];
afterEach(() => {
	for (const store of opened.splice(0)) store.open().stopSync();
});
function freshStores() {
	const options = () => testOptions();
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
/** An identity-card side as a pick leaves it: reduced, and not yet in storage. */
const pickedSide = (name: string) => ({ name, type: 'image/jpeg', url: '', data: 'data:image/jpeg;base64,/9j/' });

function memoryStorage(): DraftStorage {
	const items = new Map<string, string>();
	return {
		getItem: (key) => items.get(key) ?? null,
		setItem: (key, value) => void items.set(key, value),
		removeItem: (key) => void items.delete(key),
		key: (i) => [...items.keys()][i] ?? null,
		get length() {
			return items.size;
		}
	};
}

interface Options {
	services?: FakeServices;
	storage?: DraftStorage;
	/** Answers the questions the home asks, as the user would; unanswered ones fail the test. */
	answer?: (prompt: Prompt) => unknown;
	uid?: string;
}

function homeOf(stores: TenureStores, { services = fakeServices(), storage = memoryStorage(), answer, uid }: Options = {}) {
	const home = new ProjectHome({ projectId: PROJECT, user: uid ? { ...user, uid } : user, stores, services, loadProject: async () => project, draftStorage: storage });
	home.projectInfo = project as never;
	const events: [string, unknown][] = [];
	const map: MapLink = {
		select: (id) => events.push(['select', id]),
		dropParcel: (id) => events.push(['drop', id]),
		addParcel: (id) => events.push(['add', id])
	};
	home.map = map;
	const asked: Prompt[] = [];
	// Questions are answered as they appear; the home waits for them.
	const timer = setInterval(() => {
		const prompt = home.prompt;
		if (!prompt || asked.at(-1) === prompt) return;
		asked.push(prompt);
		if (!answer) throw new Error(`unexpected question: ${JSON.stringify(prompt)}`);
		(prompt.answer as (value: unknown) => void)(answer(prompt));
	}, 2);
	stoppers.push(() => clearInterval(timer));
	return { home, services, events, asked };
}
const stoppers: (() => void)[] = [];
afterAll(() => stoppers.forEach((stop) => stop()));

/** Every document of the project, per store. */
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
const counts = async (stores: Stores) => Object.fromEntries(Object.entries(await contents(stores)).map(([kind, docs]) => [kind, docs.length]));

/** Changes a stored document as another device would. */
async function elsewhere(store: TenureStore, id: string, fields: Record<string, unknown>) {
	const doc = await store.singleDoc(id);
	expect(await store.editDoc({ ...doc, ...fields })).toBeTruthy();
}

/** Three parcels, each with one holder and its forest-right certificate, opened in a fresh home. */
async function threeParcels(options: Options = {}) {
	const stores = freshStores();
	for (let i = 0; i < 3; i++) {
		const parcelId = (await stores.parcels.create({ projectId: PROJECT, polygon: '', jUid: user.uid, jsfwr: user.nickname, symj: '', examineState: 0, rejectReason: '' }))!.id;
		const links = { projectId: PROJECT, parcelId };
		const righterId = (await stores.righters.create({ ...links, name: `权属人${'甲乙丙'[i]}`, phone: '', idCard: {}, zjlx: KIND_LQZ, fj: [] }))!.id;
		await stores.lqz.create({ ...links, righterId, mjdw: '亩', zmcl: [] });
	}
	const opened = homeOf(stores, options);
	await opened.home.getProjectData();
	return { stores, ...opened, ids: opened.home.rows.map((r) => r.parcelId) };
}

describe('adding a parcel', () => {
	it('stores a parcel with a right holder "权属人1" and an empty forest-right certificate, and opens it in the list editor', async () => {
		const stores = freshStores();
		const { home, events } = homeOf(stores);
		await home.getProjectData();
		expect(await home.addParcel()).toBe(true);

		const { parcels, righters, lqz } = await contents(stores);
		expect(parcels).toHaveLength(1);
		const parcelId = parcels[0]._id;
		// The outline rewrite was awaited: its ids are there at once.
		expect(parcels[0]).toMatchObject({ projectId: PROJECT, polygon: { properties: { id: parcelId, jUid: 'u-tech' } }, jUid: 'u-tech', jsfwr: '小林', symj: '', examineState: 0, rejectReason: '' });
		expect(righters).toMatchObject([{ parcelId, name: '权属人1', zjlx: KIND_LQZ }]);
		expect(lqz).toMatchObject([{ parcelId, righterId: righters[0]._id, mjdw: '亩', zmcl: [] }]);
		expect(home.rows).toHaveLength(1);
		expect(home.rows[0]).toMatchObject({ parcelId, parcelPermission: 3, index: 1, visiable: true });
		expect(home.rows[0].quanShuRen[0]).toMatchObject({ righterId: righters[0]._id, name: '权属人1', lqz: { lqzId: lqz[0]._id, lqzMjUnit: '亩' } });
		expect(home.selectedId).toBe(parcelId);
		expect(home.listEdit?.parcelId).toBe(parcelId);
		expect(events).toEqual([['add', parcelId], ['select', parcelId]]);
	});

	it('is refused while the shown right holder has no name', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const { home } = homeOf(stores, { services });
		await home.addParcel();
		home.listEdit!.draft.quanShuRen[0].name = '';
		expect(await home.addParcel()).toBe(false);
		expect(home.addQsr()).toBe(false);
		expect(services.reports).toEqual([MSG_NAME_FIRST, MSG_NAME_FIRST]);
		expect((await counts(stores)).parcels).toBe(1);
	});

	it.each([
		['while its save runs', false],
		['once it has gone, while its row is read again', true]
	])("opens a parcel added right after the editor was closed by its row's head (%s) in the editor, the closed one saved once", async (_when, editorGone) => {
		const stores = freshStores();
		// Once the editor has gone, the closed parcel is read again behind a busy store: that read ends after the add.
		let release = () => {};
		const held = new Promise<void>((resolve) => (release = resolve));
		const edits: string[] = [];
		let first = '';
		const parcels = Object.assign(Object.create(stores.parcels), {
			singleDoc: async (id: string) => {
				if (editorGone && id === first && home.listEdit === null) await held;
				return stores.parcels.singleDoc(id);
			}
		});
		const righters = Object.assign(Object.create(stores.righters), {
			editDoc: (doc: Record<string, unknown>) => (edits.push(String(doc._id)), stores.righters.editDoc(doc))
		});
		const { home } = homeOf({ ...stores, parcels, righters });
		await home.addParcel();
		first = home.listEdit!.parcelId;
		home.listEdit!.draft.quanShuRen[0].name = '甲';

		const closing = home.toggleRow(first);
		if (editorGone) await until(() => home.listEdit === null);
		expect(await home.addParcel()).toBe(true);
		release();
		await closing;
		const second = home.rows[1].parcelId;
		expect(home.selectedId).toBe(second);
		expect(home.listEdit?.parcelId).toBe(second);
		expect(home.rowOf(first)?.quanShuRen[0].name).toBe('甲');
		expect(edits).toEqual([home.rowOf(first)!.quanShuRen[0].righterId]);
	});
});

describe('the list edit', () => {
	it('is bound to its parcel: a parcel before it deleted elsewhere moves the rows, and the save still goes to its own parcel only', async () => {
		const { stores, home, ids } = await threeParcels();
		await home.openListEdit(ids[2]);
		home.listEdit!.draft.quanShuRen[0].name = '丙（改）';
		const fourthBefore = await stores.parcels.singleDoc(ids[1]);

		// Elsewhere the first parcel goes; the rows follow.
		const gone = await stores.parcels.singleDoc(ids[0]);
		await stores.parcels.removeDoc(gone);
		await home.applyChanges({ ...noChanges(), parcels: new Set([ids[0]]) });
		expect(home.rows.map((r) => r.parcelId)).toEqual([ids[1], ids[2]]);

		expect(await home.endListEdit()).toBe(true);
		const { righters } = await contents(stores);
		expect(righters.map((r) => [r.parcelId, r.name])).toEqual([
			[ids[0], '权属人甲'],
			[ids[1], '权属人乙'],
			[ids[2], '丙（改）']
		]);
		// The parcel now at the edited row's old position is untouched, revision and state.
		expect(await stores.parcels.singleDoc(ids[1])).toEqual(fourthBefore);
		expect(home.rowOf(ids[2])?.quanShuRen[0].name).toBe('丙（改）');
	});

	it('merges with a change made elsewhere meanwhile, keeping both, and tells the editing user it happened', async () => {
		const { stores, home, ids, services } = await threeParcels();
		await home.openListEdit(ids[0]);
		const holder = home.listEdit!.draft.quanShuRen[0];
		holder.name = '甲（改）';
		await elsewhere(stores.righters, holder.righterId!, { phone: '13900000002' });
		await home.applyChanges({ ...noChanges(), righters: new Set([holder.righterId!]) });
		expect(services.reports).toEqual([MSG_CHANGED_ELSEWHERE]);
		// What the user typed stays in the editor.
		expect(home.listEdit!.draft.quanShuRen[0].name).toBe('甲（改）');

		expect(await home.endListEdit()).toBe(true);
		expect(await stores.righters.singleDoc(holder.righterId!)).toMatchObject({ name: '甲（改）', phone: '13900000002' });
	});

	it('asks which value to keep when both changed the same field, and writes nothing until answered', async () => {
		let chosen: 'mine' | 'theirs' | null = null;
		const { stores, home, ids, asked } = await threeParcels({ answer: (p) => (p.kind === 'conflicts' ? (chosen ? p.conflicts.map(() => chosen) : null) : true) });
		await home.openListEdit(ids[0]);
		const holder = home.listEdit!.draft.quanShuRen[0];
		holder.name = '我的名字';
		holder.phone = '13811111111';
		await elsewhere(stores.righters, holder.righterId!, { name: '他的名字' });

		// Not answered: nothing is written and the edit stays open.
		expect(await home.endListEdit()).toBe(false);
		expect(asked).toHaveLength(1);
		expect(asked[0]).toMatchObject({ kind: 'conflicts', conflicts: [{ field: 'name', mine: '我的名字', theirs: '他的名字', base: '权属人甲' }] });
		expect(await stores.righters.singleDoc(holder.righterId!)).toMatchObject({ name: '他的名字', phone: '' });
		expect(home.listEdit?.parcelId).toBe(ids[0]);

		chosen = 'mine';
		expect(await home.endListEdit()).toBe(true);
		expect(await stores.righters.singleDoc(holder.righterId!)).toMatchObject({ name: '我的名字', phone: '13811111111' });
	});

	it('sets a verdict back to 待审核 after warning, when the content changed; a verdict that came meanwhile counts too', async () => {
		const { stores, home, ids, asked } = await threeParcels({ answer: () => true });
		await home.openListEdit(ids[0]);
		home.listEdit!.draft.quanShuRen[0].lqz.lqzQzh = 'L-9';
		// Elsewhere a leader passes the parcel while it is being edited.
		await elsewhere(stores.parcels, ids[0], { examineState: 1 });
		expect(await home.endListEdit()).toBe(true);
		expect(asked.map((p) => p.kind === 'confirm' && p.message)).toEqual([expect.stringContaining('当前为“一审通过”')]);
		expect(await stores.parcels.singleDoc(ids[0])).toMatchObject({ examineState: 0 });
		expect(home.rowOf(ids[0])?.examineState).toBe(0);

		// An edit that changes nothing keeps the verdict and asks nothing.
		await elsewhere(stores.parcels, ids[1], { examineState: 3, rejectReason: '界址不清' });
		await home.getProjectData();
		await home.openListEdit(ids[1]);
		expect(await home.endListEdit()).toBe(true);
		expect(asked).toHaveLength(1);
		expect(await stores.parcels.singleDoc(ids[1])).toMatchObject({ examineState: 3 });
	});

	it('writes nothing when the warning is declined', async () => {
		const { stores, home, ids } = await threeParcels({ answer: () => false });
		await elsewhere(stores.parcels, ids[0], { examineState: 5, rejectReason: '材料不全' });
		await home.getProjectData();
		await home.openListEdit(ids[0]);
		home.listEdit!.draft.symj = '9.99';
		expect(await home.endListEdit()).toBe(false);
		expect(await stores.parcels.singleDoc(ids[0])).toMatchObject({ examineState: 5, symj: '' });
	});

	it('keeps what was typed into a parcel deleted elsewhere, and stores it as a new parcel when asked', async () => {
		const { stores, home, ids, asked } = await threeParcels({ answer: (p) => (p.kind === 'gone' ? 'new' : true) });
		await home.openListEdit(ids[1]);
		home.listEdit!.draft.quanShuRen[0].name = '乙（新）';
		home.listEdit!.draft.quanShuRen[0].lqz.lqzZl = '南坡';
		for (const store of [stores.lqz, stores.righters]) for (const doc of await store.findByParcelId(ids[1])) await store.removeDoc(doc);
		await stores.parcels.removeDoc(await stores.parcels.singleDoc(ids[1]));
		await home.applyChanges({ ...noChanges(), parcels: new Set([ids[1]]) });
		await until(() => home.listEdit === null);

		expect(asked[0]).toMatchObject({ kind: 'gone', content: expect.stringContaining('乙（新）') });
		const { parcels, righters, lqz } = await contents(stores);
		const added = parcels.find((p) => !ids.includes(p._id))!;
		expect(added).toBeDefined();
		expect(righters.find((r) => r.parcelId === added._id)).toMatchObject({ name: '乙（新）' });
		expect(lqz.find((c) => c.parcelId === added._id)).toMatchObject({ zl: '南坡' });
		expect(home.rows.map((r) => r.parcelId)).toEqual([ids[0], ids[2], added._id]);
	});

	it('keeps a draft on the device while open, offers it at the next opening, and removes it once saved', async () => {
		const storage = memoryStorage();
		const { stores, home, ids } = await threeParcels({ storage });
		await home.openListEdit(ids[0]);
		home.listEdit!.draft.quanShuRen[0].name = '甲（草稿）';
		home.keepDraft();
		// The program is killed here; the next opening finds the draft.
		const next = homeOf(stores, { storage, answer: () => true });
		await next.home.getProjectData();
		await next.home.offerDrafts();
		expect(next.asked[0]).toMatchObject({ kind: 'confirm', title: '恢复未保存的编辑' });
		expect(next.home.listEdit?.draft.quanShuRen[0].name).toBe('甲（草稿）');
		expect(await next.home.endListEdit()).toBe(true);
		expect((await contents(stores)).righters.map((r) => r.name)).toContain('甲（草稿）');
		expect(next.home.drafts.all()).toEqual([]);
	});

	it('adds and removes holders in the draft; the save stores them', async () => {
		const { stores, home, ids, services } = await threeParcels();
		await home.openListEdit(ids[0]);
		expect(await home.deleteQsr(0)).toBe(false);
		expect(services.reports).toEqual([MSG_KEEP_ONE]);
		expect(home.addQsr()).toBe(true);
		home.listEdit!.draft.quanShuRen[1].zjlx = KIND_XY;
		home.listEdit!.draft.quanShuRen[1].xy = [{ xyMc: '新协议', xyQsrq: '2024-05-01', xyZzrq: '2029-05-01', xyZmcl: [] }];
		expect((await counts(stores)).righters).toBe(3);
		expect(await home.endListEdit()).toBe(true);
		expect(await counts(stores)).toMatchObject({ righters: 4, protocols: 1 });

		await home.openListEdit(ids[0]);
		expect(await home.deleteQsr(0)).toBe(true);
		expect(await home.endListEdit()).toBe(true);
		const { righters, lqz } = await contents(stores);
		expect(righters.filter((r) => r.parcelId === ids[0]).map((r) => r.name)).toEqual(['权属人2']);
		expect(lqz.filter((c) => c.parcelId === ids[0])).toEqual([]);
	});

	it('tells the user of a save that could not finish and keeps the edit open when they go on', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const setup = homeOf(stores, { answer: () => true });
		await setup.home.addParcel();
		await setup.home.endListEdit();
		const failing: Stores = { ...stores, righters: Object.assign(Object.create(stores.righters), { editDoc: async () => undefined }) };
		const { home, asked } = homeOf(failing, { services, answer: () => false });
		await home.getProjectData();
		await home.openListEdit(home.rows[0].parcelId);
		home.listEdit!.draft.quanShuRen[0].name = '写不进去';
		expect(await home.endListEdit()).toBe(false);
		expect(services.reports).toEqual([MSG_SAVE_FAILED]);
		expect(asked.map((p) => p.title)).toEqual(['保存未完成']);
		expect(home.listEdit?.draft.quanShuRen[0].name).toBe('写不进去');
		expect(home.drafts.all()).toHaveLength(1);
	});
});

describe('files removed in the list editor', () => {
	it('stay in storage while the save that drops their record has not succeeded, and are deleted once it has', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const parcelId = (await stores.parcels.create({ projectId: PROJECT, polygon: '', jUid: user.uid, jsfwr: user.nickname, symj: '', examineState: 0, rejectReason: '' }))!.id;
		const links = { projectId: PROJECT, parcelId };
		const righterId = (await stores.righters.create({ ...links, name: '权属人甲', phone: '', idCard: {}, zjlx: KIND_XY, fj: [] }))!.id;
		const file = { name: '协议.pdf', url: '', data: dataUrl };
		expect(await uploadEntries(services, righterId, 4, [file])).toEqual([]);
		await stores.protocols.create({ ...links, righterId, xyMc: '租赁协议', xyQsrq: '2026-01-01', xyZzrq: '2036-01-01', xyZmcl: [{ name: file.name, url: file.url }] });
		const key = keyFromStoredUrl(file.url)!;

		const removeAgreement = async (home: ProjectHome) => {
			await home.openListEdit(parcelId);
			const edit = home.listEdit!;
			const removal = { stored: rowFileUrls(edit.base), later: edit.removedFiles };
			expect(await removeListAgreement(home, services, removal, edit.righter!, edit.righter!.xy![0])).toBe(true);
		};
		// The agreement's record cannot be removed: the user closes the edit, keeping it on the device.
		const failing: Stores = { ...stores, protocols: Object.assign(Object.create(stores.protocols), { removeDoc: async () => undefined }) };
		const first = homeOf(failing, { services, answer: () => true });
		await first.home.getProjectData();
		await removeAgreement(first.home);
		expect(await first.home.endListEdit()).toBe(true);
		expect(services.reports).toEqual([MSG_SAVE_FAILED]);
		expect((await contents(stores)).protocols).toHaveLength(1);
		expect(services.objects.has(key)).toBe(true);

		const second = homeOf(stores, { services, answer: () => false });
		await second.home.getProjectData();
		await removeAgreement(second.home);
		expect(services.objects.has(key)).toBe(true);
		expect(await second.home.endListEdit()).toBe(true);
		expect((await contents(stores)).protocols).toEqual([]);
		expect(services.objects.has(key)).toBe(false);
	});
});

describe('files of a right holder removed in the list editor', () => {
	it('are deleted once the save without the holder is written, and a replaced identity-card side with them', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const parcelId = (await stores.parcels.create({ projectId: PROJECT, polygon: '', jUid: user.uid, jsfwr: user.nickname, symj: '', examineState: 0, rejectReason: '' }))!.id;
		const links = { projectId: PROJECT, parcelId };
		const holderWith = async (name: string, zjlx: string) => {
			const righterId = (await stores.righters.create({ ...links, name, phone: '', idCard: {}, zjlx, fj: [] }))!.id;
			const files = { front: { ...pickedSide('front.jpg') }, fj: { name: '附件.pdf', url: '', data: dataUrl }, xy: { name: '协议.pdf', url: '', data: dataUrl } };
			await uploadEntries(services, righterId, 0, [files.front]);
			await uploadEntries(services, righterId, 5, [files.fj]);
			await uploadEntries(services, righterId, 4, [files.xy]);
			const doc = await stores.righters.singleDoc(righterId);
			await stores.righters.editDoc({ ...doc, idCard: { frontIdCard: { name: 'front.jpg', url: files.front.url } }, fj: [{ name: '附件.pdf', type: 'application/pdf', size: 1, date: 1, url: files.fj.url }] });
			if (zjlx === KIND_XY) await stores.protocols.create({ ...links, righterId, name: '协议', qsrq: '2026-01-01', zzrq: '2036-01-01', zmcl: [{ name: '协议.pdf', url: files.xy.url }] });
			return righterId;
		};
		const gone = await holderWith('甲', KIND_XY);
		const kept = await holderWith('乙', KIND_LQZ);
		const keys = () => [...services.objects.keys()].sort();
		const { home } = homeOf(stores, { services });
		await home.getProjectData();
		await home.openListEdit(parcelId);
		const edit = home.listEdit!;
		const at = edit.draft.quanShuRen.findIndex((h) => h.righterId === gone);
		expect(await home.deleteQsr(at)).toBe(true);
		const other = edit.draft.quanShuRen.find((h) => h.righterId === kept)!;
		const removal = { stored: rowFileUrls(edit.base), later: edit.removedFiles };
		expect(await replaceListIdCard(home, services, removal, other, 0, pickedSide('正面.jpg'))).toBe(true);
		// Nothing goes before the records no longer point to it.
		expect(keys()).toEqual(
			[`vqz/${gone}/frontIdCard/front.jpg`, `vqz/${gone}/fj/附件.pdf`, `vqz/${gone}/xyZmcl/协议.pdf`, `vqz/${kept}/frontIdCard/front.jpg`, `vqz/${kept}/frontIdCard/正面.jpg`, `vqz/${kept}/fj/附件.pdf`, `vqz/${kept}/xyZmcl/协议.pdf`].sort()
		);
		expect(await home.endListEdit()).toBe(true);
		expect(keys()).toEqual([`vqz/${kept}/frontIdCard/正面.jpg`, `vqz/${kept}/fj/附件.pdf`, `vqz/${kept}/xyZmcl/协议.pdf`].sort());
		expect((await stores.righters.singleDoc(kept)).idCard).toEqual({ frontIdCard: { name: '正面.jpg', url: storedUrl(`vqz/${kept}/frontIdCard/正面.jpg`) }, backIdCard: '' });
		expect(services.reports).toEqual([]);
	});

	it('removes a holder the edit stored for its files and the user removed again, with its files', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const { home } = homeOf(stores, { services });
		await home.getProjectData();
		expect(await home.addParcel()).toBe(true);
		home.listEdit!.draft.quanShuRen[0].name = '甲';
		expect(home.addQsr()).toBe(true);
		const added = home.listEdit!.draft.quanShuRen[1];
		expect(await addListFile(home, services, added, 5, { name: '附件.pdf', url: '', data: dataUrl, size: 1, type: 'application/pdf', date: 1 })).toBe(true);
		const addedId = added.righterId!;
		expect(addedId).toBeTruthy();
		expect(await home.deleteQsr(1)).toBe(true);
		expect(await home.endListEdit()).toBe(true);
		expect((await contents(stores)).righters.map((r) => r.name)).toEqual(['甲']);
		expect(home.rows[0].quanShuRen.map((h) => h.name)).toEqual(['甲']);
		expect([...services.objects.keys()]).toEqual([]);
		expect(services.reports).toEqual([]);
	});
});

describe('the forms', () => {
	it('0: creates the parcel, its holder, its agreements and their files', async () => {
		const stores = freshStores();
		const services = fakeServices();
		const { home } = homeOf(stores, { services });
		home.form.inputPolygon = outline;
		home.form.inputSyMj = '1.50';
		home.form.inputName = '张三';
		home.form.inputZjlx = KIND_XY;
		home.form.inputXy = [
			{ inputXyMc: '流转协议', inputXyQsrq: '2024-01-01', inputXyZzrq: '2034-01-01', inputXyZmcl: [{ name: '协议.pdf', url: '', data: dataUrl }] },
			{ inputXyMc: '补充协议', inputXyQsrq: '2025-01-01', inputXyZzrq: '2035-01-01', inputXyZmcl: [{ name: '协议.pdf', url: '', data: dataUrl }] }
		];
		expect(await home.saveItem(0)).toBe(true);

		const stored = await contents(stores);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 1, lqz: 0, bdcqz: 0, protocols: 2 });
		const righterId = stored.righters[0]._id;
		expect(stored.parcels[0].polygon).toEqual({ ...outline, properties: { name: '一号', id: stored.parcels[0]._id, jUid: 'u-tech' } });
		expect(stored.protocols.map((p) => [p.name, p.qsrq, p.righterId, (p.zmcl as { url: string }[]).map((f) => keyFromStoredUrl(f.url))])).toEqual([
			['流转协议', '2024-01-01', righterId, [`vqz/${righterId}/xyZmcl/协议.pdf`]],
			['补充协议', '2025-01-01', righterId, [`vqz/${righterId}/xyZmcl/协议(2).pdf`]]
		]);
		expect(services.objects.size).toBe(2);
		expect(home.rows).toHaveLength(1);
		expect(home.rows[0].quanShuRen[0].xy).toHaveLength(2);
		expect(services.reports).toEqual([]);
	});

	it('1: merges the shown holder onto the latest, switches its kind and removes the documents of its old kind', async () => {
		const { stores, home, ids } = await threeParcels();
		home.select(ids[0]);
		await home.switchMode(3);
		await home.switchMode(4);
		const righterId = home.formEdit!.holders[0].righterId!;
		home.form.inputName = '李四';
		home.form.inputZjlx = KIND_BDC;
		home.form.inputBdcDydm = 'D-1';
		home.form.inputBdcZmcl = [{ name: '证.png', url: '', data: dataUrl }];
		home.form.inputSyMj = '3.00';
		// Elsewhere meanwhile, a field this form leaves as it was.
		await elsewhere(stores.righters, righterId, { skyh: '农业银行' });
		expect(await home.saveItem(1)).toBe(true);
		expect(home.mode).toBe(3);

		const stored = await contents(stores);
		expect(stored.parcels.find((p) => p._id === ids[0])!.symj).toBe('3.00');
		expect(stored.righters.find((r) => r._id === righterId)).toMatchObject({ name: '李四', zjlx: KIND_BDC, skyh: '农业银行' });
		expect(stored.lqz.filter((c) => c.parcelId === ids[0])).toEqual([]);
		expect(stored.bdcqz).toMatchObject([{ bdcdydm: 'D-1', gyqk: '单独所有', zmcl: [{ name: '证.png', url: storedUrl(`vqz/${righterId}/bdcZmcl/证.png`) }] }]);
		expect(home.rowOf(ids[0])!.quanShuRen[0].bdc.bdcId).toBe(stored.bdcqz[0]._id);
	});

	it('1: deletes the files taken out of the form only once the record is written, so a failed write leaves none it points to deleted', async () => {
		const { stores, ids } = await threeParcels();
		let refuse = false;
		const lqz = Object.assign(Object.create(stores.lqz), {
			editDoc: (doc: Record<string, unknown>) => (refuse ? Promise.resolve(undefined) : stores.lqz.editDoc(doc))
		});
		const services = fakeServices();
		const { home } = homeOf({ ...stores, lqz }, { services });
		await home.getProjectData();
		const edit = async () => {
			home.select(ids[0]);
			await home.switchMode(3);
			await home.switchMode(4);
		};
		await edit();
		const righterId = home.formEdit!.holders[0].righterId!;
		home.form.inputLqzZmcl = [{ name: '旧.png', url: '', data: dataUrl }];
		expect(await home.saveItem(1)).toBe(true);
		const key = `vqz/${righterId}/lqzZmcl/旧.png`;
		const proofs = async () => ((await stores.lqz.findByRighterId(righterId))[0].zmcl as { url: string }[]).map((f) => keyFromStoredUrl(f.url));
		expect(await proofs()).toEqual([key]);

		// Taken out for a new proof, and the certificate's write refused.
		await edit();
		deleteZmcl(home.form, 0, 0);
		home.form.inputLqzZmcl = [{ name: '新.png', url: '', data: dataUrl }];
		refuse = true;
		expect(await home.saveItem(1)).toBe(false);
		expect(await proofs()).toEqual([key]);
		expect(services.objects.has(key)).toBe(true);

		// Saved again once the store takes it: the old proof goes only now.
		refuse = false;
		expect(await home.saveItem(1)).toBe(true);
		expect(await proofs()).toEqual([`vqz/${righterId}/lqzZmcl/新.png`]);
		expect([...services.objects.keys()].filter((k) => k.includes('/lqzZmcl/'))).toEqual([`vqz/${righterId}/lqzZmcl/新.png`]);
	});

	it('0 and 1: store a picked identity-card side as a file; the side it replaced goes once the record is written, and a side kept as a data URL stays', async () => {
		const stores = freshStores();
		const services = fakeServices();
		let refuse = false;
		const righters = Object.assign(Object.create(stores.righters), {
			editDoc: (doc: Record<string, unknown>) => (refuse ? Promise.resolve(undefined) : stores.righters.editDoc(doc))
		});
		const { home } = homeOf({ ...stores, righters }, { services });
		await home.getProjectData();
		home.form.inputName = '张三';
		home.form.inputIdCard = { frontIdCard: pickedSide('front.jpg'), backIdCard: '' };
		expect(await home.saveItem(0)).toBe(true);
		const [stored] = (await contents(stores)).righters;
		const righterId = stored._id;
		const url = (name: string) => storedUrl(`vqz/${righterId}/frontIdCard/${name}`);
		expect(stored.idCard).toEqual({ frontIdCard: { name: 'front.jpg', url: url('front.jpg') }, backIdCard: '' });
		expect(services.objects.get(`vqz/${righterId}/frontIdCard/front.jpg`)).toBe('data:image/jpeg;base64,/9j/');

		// A side written as a data URL before the forms stored files.
		const legacy = 'data:image/png;base64,iVBORw0KGgo=';
		await elsewhere(stores.righters, righterId, { idCard: { ...stored.idCard as object, backIdCard: legacy } });
		await home.getProjectData();
		home.select(home.rows[0].parcelId);
		await home.switchMode(3);
		await home.switchMode(4);
		expect(home.form.inputIdCard.backIdCard).toBe(legacy);
		// What a pick does: the stored side waits in the removed list.
		home.form.inputRemovedIdCard = [home.form.inputIdCard.frontIdCard as { name: string; url: string }];
		home.form.inputIdCard = { ...home.form.inputIdCard, frontIdCard: pickedSide('front.jpg') };
		refuse = true;
		expect(await home.saveItem(1)).toBe(false);
		expect((await stores.righters.singleDoc(righterId)).idCard).toEqual({ frontIdCard: { name: 'front.jpg', url: url('front.jpg') }, backIdCard: legacy });
		expect(services.objects.has(`vqz/${righterId}/frontIdCard/front.jpg`)).toBe(true);

		refuse = false;
		expect(await home.saveItem(1)).toBe(true);
		expect((await stores.righters.singleDoc(righterId)).idCard).toEqual({ frontIdCard: { name: 'front.jpg', url: url('front(2).jpg') }, backIdCard: legacy });
		expect([...services.objects.keys()]).toEqual([`vqz/${righterId}/frontIdCard/front(2).jpg`]);
	});

	it('1: a parcel with a verdict edited through the form goes back to 待审核 after the warning', async () => {
		const { stores, home, ids, asked } = await threeParcels({ answer: () => true });
		await elsewhere(stores.parcels, ids[2], { examineState: 4 });
		await home.getProjectData();
		home.select(ids[2]);
		await home.switchMode(4);
		home.form.inputLqzQzh = 'L-三审后';
		expect(await home.saveItem(1)).toBe(true);
		expect(asked.map((p) => p.kind === 'confirm' && p.message)).toEqual([expect.stringContaining('三审通过')]);
		expect(await stores.parcels.singleDoc(ids[2])).toMatchObject({ examineState: 0 });
	});

	it('does not store a file whose upload failed, says so, keeps the form, and stores it with the next save', async () => {
		const stores = freshStores();
		const services = fakeServices();
		services.failing.add('坏.png');
		const { home } = homeOf(stores, { services });
		home.setMode(2);
		home.form.inputName = '张三';
		home.form.inputLqzZmcl = [{ name: '坏.png', url: '', data: dataUrl }, { name: '好.png', url: '', data: dataUrl }];
		expect(await home.saveItem(0)).toBe(false);
		const { lqz } = await contents(stores);
		expect((lqz[0].zmcl as { name: string }[]).map((f) => f.name)).toEqual(['好.png']);
		expect(services.reports).toEqual(['文件"坏.png"上传失败，请重试']);
		// Of the stored proof only its name and URL, not the content read for the upload.
		expect(lqz[0].zmcl).toEqual([{ name: '好.png', url: storedUrl(`vqz/${lqz[0].righterId}/lqzZmcl/好.png`) }]);
		expect(home.mode).toBe(2);
		expect(home.form.inputLqzZmcl.map((f) => [f.name, !!f.url])).toEqual([['坏.png', false], ['好.png', true]]);

		services.failing.clear();
		expect(await home.saveItem(0)).toBe(true);
		const after = await contents(stores);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 1, lqz: 1, bdcqz: 0, protocols: 0 });
		expect((after.lqz[0].zmcl as { name: string }[]).map((f) => f.name).sort()).toEqual(['坏.png', '好.png']);
		expect(services.objects.size).toBe(2);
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
		const { home } = homeOf({ ...stores, protocols: flaky }, { services });
		home.form.inputName = '张三';
		home.form.inputPolygon = outline;
		home.form.inputZjlx = KIND_XY;
		home.form.inputXy = [
			{ inputXyMc: '流转协议', inputXyQsrq: '2024-01-01', inputXyZzrq: '2034-01-01', inputXyZmcl: [{ name: '协议.pdf', url: '', data: dataUrl }] },
			{ inputXyMc: '补充协议', inputXyQsrq: '2025-01-01', inputXyZzrq: '2035-01-01', inputXyZmcl: [] }
		];
		expect(await home.saveItem(0)).toBe(false);
		expect(services.reports).toEqual([MSG_SAVE_FAILED]);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 1, lqz: 0, bdcqz: 0, protocols: 1 });

		// The outline drawn again meanwhile still gets the parcel's ids.
		home.form.inputPolygon = { ...outline, properties: {} };
		expect(await home.saveItem(0)).toBe(true);
		const stored = await contents(stores);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 1, lqz: 0, bdcqz: 0, protocols: 2 });
		expect(stored.protocols.map((p) => p.name).sort()).toEqual(['流转协议', '补充协议']);
		expect(stored.parcels[0].polygon).toMatchObject({ properties: { id: stored.parcels[0]._id, jUid: 'u-tech' } });
		expect(services.objects.size).toBe(1);
		expect(home.rows).toHaveLength(1);
	});
});

describe('files of a right holder added in the draft', () => {
	it('are uploaded under its id once it is stored, and the save does not store it twice', async () => {
		const { stores, home, ids, services } = await threeParcels();
		await home.openListEdit(ids[0]);
		home.addQsr();
		const added = home.listEdit!.draft.quanShuRen[1];
		expect(added.righterId).toBeUndefined();
		const id = await home.ensureStoredRighter(added);
		expect(id).toMatch(/^righter/);
		expect(added.righterId).toBe(id);
		expect(await home.ensureStoredRighter(added)).toBe(id);

		const entry = { name: '身份证.png', url: '', type: 'image/png', size: 1, date: 1, data: 'data:image/png;base64,AQ==' };
		expect(await uploadEntries(services, id, 5, [entry], added.fj)).toEqual([]);
		expect(keyFromStoredUrl(entry.url)).toBe(`vqz/${id}/fj/身份证.png`);
		added.fj.push(entry);

		expect(await home.endListEdit()).toBe(true);
		const { righters } = await contents(stores);
		expect(righters.filter((r) => r.parcelId === ids[0]).map((r) => [r._id, (r.fj as { url: string }[]).map((f) => f.url)])).toEqual([
			[home.rowOf(ids[0])!.quanShuRen[0].righterId, []],
			[id, [entry.url]]
		]);
	});

	it('are written and deleted by uploadFj and deleteFj of the shown holder, failures shown', async () => {
		const { home, ids, services } = await threeParcels();
		await home.openListEdit(ids[0]);
		home.addQsr();
		const proofs = [
			{ name: '证.png', url: '', data: 'data:image/png;base64,AQ==' },
			{ name: '证.png', url: '', data: 'data:image/png;base64,Ag==' }
		];
		home.form.inputLqzZmcl = proofs;
		expect(await home.uploadFj(2)).toEqual([]);
		const id = home.listEdit!.righter!.righterId!;
		expect(proofs.map((p) => keyFromStoredUrl(p.url))).toEqual([`vqz/${id}/lqzZmcl/证.png`, `vqz/${id}/lqzZmcl/证(2).png`]);

		services.failing.add('证(2).png');
		home.form.inputRemovedLqzZmcl = proofs;
		expect(await home.deleteFj(2)).toEqual([proofs[1]]);
		expect(home.form.inputRemovedLqzZmcl).toEqual([proofs[1]]);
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
		const { home, events } = homeOf(watched);
		await home.addParcel();
		await home.addParcel();
		const [first, second] = home.rows;
		await home.openListEdit(first.parcelId);
		home.addQsr();
		home.listEdit!.draft.quanShuRen[1].zjlx = KIND_XY;
		home.listEdit!.draft.quanShuRen[1].xy = [{ xyMc: 'a', xyQsrq: '', xyZzrq: '', xyZmcl: [] }, { xyMc: 'b', xyQsrq: '', xyZzrq: '', xyZmcl: [] }];
		home.addQsr();
		home.listEdit!.draft.quanShuRen[2].zjlx = KIND_BDC;
		await home.endListEdit();
		expect(await counts(stores)).toEqual({ parcels: 2, righters: 4, lqz: 2, bdcqz: 1, protocols: 2 });

		events.length = 0;
		expect(await home.deleteParcel(first.parcelId, { stay: true })).toBe(true);
		expect(order).toEqual(['lqz', 'bdcqz', 'protocol', 'protocol', 'righter', 'righter', 'righter', 'parcel']);
		expect(await counts(stores)).toEqual({ parcels: 1, righters: 1, lqz: 1, bdcqz: 0, protocols: 0 });
		expect(home.rows.map((r) => [r.parcelId, r.index])).toEqual([[second.parcelId, 2]]);
		expect(events).toEqual([['drop', first.parcelId]]);
		expect(home.selectedId).toBeNull();
	});

	it('asks first, naming its stored state, for a parcel with a verdict; declined, nothing is deleted', async () => {
		let ok = false;
		const { stores, home, ids, asked } = await threeParcels({ answer: () => ok });
		await elsewhere(stores.parcels, ids[0], { examineState: 3, rejectReason: 'x' });
		expect(await home.deleteParcel(ids[0])).toBe(false);
		expect(asked[0]).toMatchObject({ kind: 'confirm', message: expect.stringContaining('二审未通过') });
		expect((await counts(stores)).parcels).toBe(3);
		ok = true;
		expect(await home.deleteParcel(ids[0])).toBe(true);
		// Asked about this very state already: not asked again.
		expect(await home.deleteParcel(ids[1], { confirmedState: 0 })).toBe(true);
		expect(asked).toHaveLength(2);
		expect((await counts(stores)).parcels).toBe(1);
	});

	it('leaves an open list edit saving after a deletion that failed', async () => {
		const { stores, ids } = await threeParcels();
		const lqz = Object.assign(Object.create(stores.lqz), { removeDoc: async () => undefined });
		const { home, services } = homeOf({ ...stores, lqz });
		await home.getProjectData();
		await home.openListEdit(ids[0]);
		expect(await home.deleteParcel(ids[0], { stay: true })).toBe(false);
		expect(services.reports).toEqual([MSG_DELETE_FAILED]);
		expect(home.listEdit?.parcelId).toBe(ids[0]);
		home.listEdit!.draft.quanShuRen[0].name = '甲（删除未成）';
		expect(await home.endListEdit()).toBe(true);
		expect((await stores.righters.findByParcelId(ids[0]))[0]).toMatchObject({ name: '甲（删除未成）' });
	});
});

describe('review', () => {
	it('steps against the stored state read at the click, and refuses a step another reviewer overtook', async () => {
		const stores = freshStores();
		const setup = homeOf(stores, { answer: () => true });
		await setup.home.addParcel();
		await setup.home.endListEdit();
		const services = fakeServices();
		// The leader passes (0 to 1) what they saw in state 0.
		const { home } = homeOf(stores, { services, uid: 'lead' });
		await home.getProjectData();
		const id = home.rows[0].parcelId;
		expect(await home.review([id], 'pass', false)).toEqual([id]);
		expect(await stores.parcels.singleDoc(id)).toMatchObject({ examineState: 1 });
		expect(home.rowOf(id)).toMatchObject({ examineState: 1, visiable: false });

		// A reviewer saw it in state 1; meanwhile another reviewer rejected it.
		const reviewer = homeOf(stores, { services, uid: 'reviewer' }).home;
		await reviewer.getProjectData();
		await elsewhere(stores.parcels, id, { examineState: 3, rejectReason: '另一位审核员驳回' });
		expect(await reviewer.review([id], 'pass', false)).toEqual([]);
		expect(services.reports).toEqual([MSG_STATE_CHANGED]);
		expect(await stores.parcels.singleDoc(id)).toMatchObject({ examineState: 3, rejectReason: '另一位审核员驳回' });
		expect(reviewer.rowOf(id)).toMatchObject({ examineState: 3, rejectReason: '另一位审核员驳回' });
	});
});

describe('following the stores', () => {
	it('rebuilds only the rows of the parcels a change touches, keeping the others as they are', async () => {
		const { stores, home, ids } = await threeParcels();
		const before = home.rows;
		const holder = before[1].quanShuRen[0];
		await elsewhere(stores.righters, holder.righterId!, { name: '乙（他处改）' });
		await home.applyChanges({ ...noChanges(), righters: new Set([holder.righterId!]) });
		expect(home.rows[1].quanShuRen[0].name).toBe('乙（他处改）');
		expect(home.rows[0]).toBe(before[0]);
		expect(home.rows[2]).toBe(before[2]);

		// A parcel new to the rows joins in creation order; its holder tells its parcel.
		const lqz = (await stores.lqz.findByParcelId(ids[0]))[0];
		await elsewhere(stores.lqz, lqz._id, { qzh: 'L-他处' });
		await home.applyChanges({ ...noChanges(), lqz: new Set([lqz._id]) });
		expect(home.rows[0].quanShuRen[0].lqz.lqzQzh).toBe('L-他处');
	});

	it('a list edit left open keeps what the user typed while its row follows the stores', async () => {
		const { home, ids } = await threeParcels();
		await home.openListEdit(ids[0]);
		home.listEdit!.draft.quanShuRen[0].name = '正在输入';
		await home.refreshParcels(ids);
		expect(home.listEdit!.draft.quanShuRen[0].name).toBe('正在输入');
		expect(home.shownRow(home.rows[0]).quanShuRen[0].name).toBe('正在输入');
	});
});

describe('closing the window', () => {
	it('saves an open list edit before the window closes', async () => {
		const { stores, home, ids } = await threeParcels();
		await home.openListEdit(ids[0]);
		home.listEdit!.draft.quanShuRen[0].name = '关窗前';
		expect(await home.beforeClose()).toBe(true);
		expect((await contents(stores)).righters.map((r) => r.name)).toContain('关窗前');
		expect(home.drafts.all()).toEqual([]);
	});

	it('asks the user when the save cannot finish, keeping the draft on the device', async () => {
		const { stores, home, ids, asked } = await threeParcels({ answer: (p) => (p.kind === 'conflicts' ? null : false) });
		await home.openListEdit(ids[0]);
		home.listEdit!.draft.quanShuRen[0].name = '冲突';
		await elsewhere(stores.righters, home.listEdit!.draft.quanShuRen[0].righterId!, { name: '另一个' });
		expect(await home.beforeClose()).toBe(false);
		expect(asked.map((p) => p.kind)).toEqual(['conflicts', 'confirm']);
		expect(home.drafts.all().map((d) => d.draft.quanShuRen[0].name)).toEqual(['冲突']);
	});
});

async function until(test: () => boolean, ms = 10000) {
	for (let waited = 0; !test(); waited += 10) {
		if (waited > ms) throw new Error('timed out');
		await new Promise((r) => setTimeout(r, 10));
	}
}

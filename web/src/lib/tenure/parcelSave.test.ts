import { describe, expect, it } from 'vitest';
import { copyData } from '$lib/frame/sameData';
import { planParcelSave, type StoredParcel } from './parcelSave';
import { KIND_BDC, KIND_LQZ, KIND_XY, type Doc, type ParcelView, type RighterView } from './records';

const outline = (x: number) => ({ type: 'Feature', properties: { id: 'parcel_1' }, geometry: { type: 'Polygon', coordinates: [[[x, 0], [1, 0], [1, 1], [x, 0]]] } });

// The stored documents of one parcel with two holders: a forest-right certificate, and two agreements stored under the list editor's keys.
function storedDocs(): Record<string, Doc> {
	return {
		parcel_1: { _id: 'parcel_1', _rev: '1-p', projectId: 'project_1', polygon: outline(0), jUid: 'u1', jsfwr: '小林', symj: '1.00', examineState: 0, rejectReason: '', updatedAt: 1 },
		righter_a: { _id: 'righter_a', _rev: '1-a', parcelId: 'parcel_1', name: '张三', phone: '13800000001', idCard: {}, zjlx: KIND_LQZ, syrxm: '', skyh: '', skzh: '', fzbl: '', fj: [] },
		lqz_a: { _id: 'lqz_a', _rev: '1-l', righterId: 'righter_a', qzh: 'L-1', mj: '3', mjdw: '亩', zl: '东山', zmcl: [] },
		righter_b: { _id: 'righter_b', _rev: '1-b', parcelId: 'parcel_1', name: '李四', phone: '', idCard: {}, zjlx: KIND_XY, fj: [] },
		protocol_1: { _id: 'protocol_1', _rev: '1-x', righterId: 'righter_b', xyMc: '流转协议', xyQsrq: '2024-01-01', xyZzrq: '2034-01-01', xyZmcl: [] },
		protocol_2: { _id: 'protocol_2', _rev: '1-y', righterId: 'righter_b', xyMc: '补充协议', xyQsrq: '', xyZzrq: '', xyZmcl: [] }
	};
}

function rowOf(docs: Record<string, Doc>): ParcelView {
	const p = docs.parcel_1;
	const holder = (id: string): RighterView => {
		const d = docs[id];
		return {
			righterId: id,
			name: String(d.name),
			phone: String(d.phone ?? ''),
			idCard: {},
			zjlx: String(d.zjlx),
			lqz: d.zjlx === KIND_LQZ ? { lqzId: 'lqz_a', lqzQzh: docs.lqz_a.qzh, lqzMj: docs.lqz_a.mj, lqzMjUnit: String(docs.lqz_a.mjdw), lqzZl: docs.lqz_a.zl, lqzZmcl: [] } : { lqzMjUnit: '亩' },
			bdc: { bdcMjUnit: '公顷' },
			xy: d.zjlx === KIND_XY ? ['protocol_1', 'protocol_2'].map((x) => ({ ...docs[x] })) : undefined,
			syr: { syrXm: d.syrxm, syrSkyh: d.skyh, syrSkzh: d.skzh, syrFzbl: d.fzbl },
			fj: []
		};
	};
	return {
		projectId: 'project_1',
		parcelId: 'parcel_1',
		parcelPermission: 3,
		polygon: p.polygon,
		jUid: 'u1',
		jsfwr: '小林',
		symj: '1.00',
		examineState: Number(p.examineState),
		rejectReason: '',
		quanShuRen: [holder('righter_a'), holder('righter_b')],
		visiable: true,
		index: 1
	};
}

const storedParcel = (docs: Record<string, Doc | null>): StoredParcel => ({
	parcel: docs.parcel_1 ?? null,
	docs: new Map(Object.entries(docs).filter(([id]) => id !== 'parcel_1'))
});

const plan = (base: ParcelView, draft: ParcelView, docs: Record<string, Doc | null>) => planParcelSave(base, draft, storedParcel(docs), { agreementKeys: 'list' });
const written = (p: ReturnType<typeof plan>) => p.writes.map((w) => [w.op, w.store, w.doc._id ?? null]);

describe('planParcelSave', () => {
	it('writes only the documents and fields changed here, onto their latest revisions', () => {
		const docs = storedDocs();
		const base = rowOf(docs);
		const draft = copyData(base);
		draft.quanShuRen[0].phone = '13900000009';
		draft.quanShuRen[0].lqz.lqzZl = '西山';
		// Meanwhile elsewhere: the same holder's name and the certificate's number.
		const latest = { ...docs, righter_a: { ...docs.righter_a, _rev: '2-a', name: '张三丰' }, lqz_a: { ...docs.lqz_a, _rev: '2-l', qzh: 'L-2' } };
		const result = plan(base, draft, latest);
		expect(result.conflicts).toEqual([]);
		expect(result.parcel).toBeNull();
		expect(result.contentChanged).toBe(true);
		expect(written(result)).toEqual([
			['edit', 'righters', 'righter_a'],
			['edit', 'lqz', 'lqz_a']
		]);
		expect(result.writes[0].doc).toEqual({ ...latest.righter_a, phone: '13900000009' });
		expect(result.writes[1].doc).toEqual({ ...latest.lqz_a, zl: '西山' });
	});

	it('names each field changed differently on both sides, with both values and where it is', () => {
		const docs = storedDocs();
		const base = rowOf(docs);
		const draft = copyData(base);
		draft.quanShuRen[0].name = '张三（改）';
		draft.quanShuRen[1].xy![1].xyMc = '补充协议（甲）';
		draft.symj = '2.00';
		const latest = {
			...docs,
			parcel_1: { ...docs.parcel_1, _rev: '2-p', symj: '3.00' },
			righter_a: { ...docs.righter_a, _rev: '2-a', name: '张三丰' },
			protocol_2: { ...docs.protocol_2, _rev: '2-y', xyMc: '补充协议（乙）' }
		};
		const result = plan(base, draft, latest);
		expect(result.conflicts.map((c) => [c.doc, c.field, c.label, c.mine, c.theirs])).toEqual([
			['parcel', 'symj', '受益面积', '2.00', '3.00'],
			['righter:righter_a', 'name', '权属人“张三”的姓名', '张三（改）', '张三丰'],
			['protocol:protocol_2', 'name', '权属人“李四”的第2份协议的协议名称', '补充协议（甲）', '补充协议（乙）']
		]);
		// Until decided, nothing of those fields would change.
		expect(result.parcel).toBeNull();
		expect(written(result)).toEqual([]);
	});

	it('counts an edit of nothing as no change, whatever changed elsewhere', () => {
		const docs = storedDocs();
		const base = rowOf(docs);
		const latest = { ...docs, parcel_1: { ...docs.parcel_1, _rev: '2-p', examineState: 2 }, righter_b: { ...docs.righter_b, _rev: '2-b', phone: '1' } };
		const result = plan(base, copyData(base), latest);
		expect(result).toMatchObject({ contentChanged: false, conflicts: [], parcel: null, writes: [], storedState: 2 });
	});

	it('is bound to the parcel: rows of other parcels moving in the list change nothing of it', () => {
		const docs = storedDocs();
		const base = rowOf(docs);
		const draft = copyData(base);
		draft.polygon = outline(0.5);
		draft.symj = '0.50';
		const result = plan(base, draft, docs);
		expect(result.parcel).toEqual({ ...docs.parcel_1, polygon: outline(0.5), symj: '0.50' });
	});

	it('creates holders and agreements added here, removes those taken out, and the documents of a kind given up', () => {
		const docs = storedDocs();
		const base = rowOf(docs);
		const draft = copyData(base);
		// 张三 turns to a real-estate certificate; 李四's second agreement goes and a third comes; a new holder is added.
		draft.quanShuRen[0].zjlx = KIND_BDC;
		draft.quanShuRen[0].bdc = { bdcMjUnit: '公顷', bdcDydm: 'D-1' };
		draft.quanShuRen[1].xy = [draft.quanShuRen[1].xy![0], { xyMc: '第三份', xyQsrq: '', xyZzrq: '', xyZmcl: [] }];
		draft.quanShuRen.push({ name: '王五', phone: '', idCard: {}, zjlx: KIND_LQZ, lqz: { lqzMjUnit: '亩', lqzZmcl: [] }, bdc: { bdcMjUnit: '公顷' }, syr: {}, fj: [] });
		const result = plan(base, draft, docs);
		expect(written(result)).toEqual([
			['edit', 'righters', 'righter_a'],
			['create', 'bdcqz', null],
			['remove', 'lqz', 'lqz_a'],
			['create', 'protocols', null],
			['remove', 'protocols', 'protocol_2'],
			['create', 'righters', null],
			['create', 'lqz', null]
		]);
		expect(result.writes[3].doc).toEqual({ xyMc: '第三份', xyQsrq: '', xyZzrq: '', xyZmcl: [] });

		// A holder taken out goes with its agreements.
		const fewer = copyData(base);
		fewer.quanShuRen.splice(1, 1);
		expect(written(plan(base, fewer, docs))).toEqual([
			['remove', 'protocols', 'protocol_1'],
			['remove', 'protocols', 'protocol_2'],
			['remove', 'righters', 'righter_b']
		]);
	});

	it('stores again a holder changed here that was deleted elsewhere, and lets one unchanged here go', () => {
		const docs = storedDocs();
		const base = rowOf(docs);
		const draft = copyData(base);
		draft.quanShuRen[0].phone = '13911111111';
		const result = plan(base, draft, { ...docs, righter_a: null, lqz_a: null, righter_b: null });
		expect(result.restored).toEqual(['张三']);
		expect(written(result)).toEqual([
			['create', 'righters', null],
			['create', 'lqz', null]
		]);
		expect(result.writes[1].doc).toMatchObject({ qzh: 'L-1', zl: '东山' });
	});

	it('reports the parcel gone when its record is', () => {
		const docs = storedDocs();
		const base = rowOf(docs);
		expect(plan(base, copyData(base), { ...docs, parcel_1: null })).toMatchObject({ gone: true, writes: [] });
	});

	it('writes an agreement under the editing path’s keys and keeps the keys it was stored with', () => {
		const docs = storedDocs();
		docs.protocol_1 = { _id: 'protocol_1', _rev: '1-x', righterId: 'righter_b', name: '流转协议', qsrq: '2024-01-01', zzrq: '2034-01-01', zmcl: [] };
		const base = rowOf(docs);
		// The rows read agreements with the list keys filled from the forms' ones.
		base.quanShuRen[1].xy![0] = { ...docs.protocol_1, xyMc: '流转协议', xyQsrq: '2024-01-01', xyZzrq: '2034-01-01', xyZmcl: [] };
		const draft = copyData(base);
		draft.quanShuRen[1].xy![0].xyZzrq = '2040-01-01';
		const result = plan(base, draft, docs);
		expect(result.writes.map((w) => w.doc)).toEqual([
			{ ...docs.protocol_1, zzrq: '2040-01-01', xyMc: '流转协议', xyQsrq: '2024-01-01', xyZzrq: '2040-01-01', xyZmcl: [] }
		]);
	});
});

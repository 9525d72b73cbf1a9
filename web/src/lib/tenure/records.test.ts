import { describe, expect, it } from 'vitest';
import {
	agreementView,
	bdcFieldsFromForm,
	buildParcelView,
	buildRighterView,
	emptyFormState,
	fillFormFromRow,
	idCardSideUrl,
	lqzFieldsFromForm,
	lqzFieldsFromView,
	parcelPermission,
	readAgreement,
	righterFieldsFromForm,
	righterFieldsFromView,
	storedAttachments,
	writeAgreement,
	type Doc,
	type HolderDocuments,
	type RighterView
} from './records';

const user = { uid: 'u-tech', nickname: '小林' };
const proof = (name: string) => ({ name, url: `http://127.0.0.1:9/vqz/vqz/righter_1_a/lqzZmcl/${name}` });

const lqzDoc: Doc = {
	_id: 'lqz_1_a', _rev: '1-x', righterId: 'righter_1_a', qzh: 'L-001', zdh: 'Z-9', mj: '12.5', mjdw: '公顷',
	ldSuoYouQuan: '甲村', lmSuoYouQuan: '乙', lmShiYongQuan: '丙', ldShiYongQuan: '丁', zl: '东山', xdm: '后坡',
	zzrq: '2030-12-31', szd: '河', szn: '路', szx: '山', szb: '林', zj: '无', zmcl: [proof('证明.png')]
};
const bdcDoc: Doc = {
	_id: 'bdcqz_1_a', bdcdydm: 'D-1', zddm: 'ZD-2', mj: '3', mjdw: '亩', suoYouQuanRen: '村集体', shiYongQuanRen: '王五',
	zl: '西岭', xdm: '沟', zzrq: '2040-01-01', zdszd: '东', zdszn: '南', zdszx: '西', zdszb: '北', gyqk: '共有', bzsm: '备注', zmcl: []
};
const formAgreement: Doc = { _id: 'protocol_1_a', name: '流转协议', qsrq: '2024-01-01', zzrq: '2034-01-01', zmcl: [proof('协议.pdf')] };
const listAgreement: Doc = { _id: 'protocol_2_b', xyMc: '补充协议', xyQsrq: '2025-02-01', xyZzrq: '2035-02-01', xyZmcl: [] };
const holder = (zjlx: string, extra: Doc = {}): Doc => ({
	_id: 'righter_1_a', name: '张三', phone: '13800000000', zjlx, syrxm: '李四', skyh: '农行', skzh: '6222', fzbl: '40',
	idCard: { frontIdCard: 'data:image/png;base64,AAAA', backIdCard: { name: 'back.png', url: 'http://x/back.png' } },
	fj: [{ name: 'a.pdf', url: 'u', size: 3, type: 'application/pdf', date: 5 }],
	...extra
});

describe('building a right holder row', () => {
	const none: HolderDocuments = { protocols: [] };
	it.each([
		['林权证 with its certificate', holder('林权证'), { ...none, lqz: lqzDoc },
			{ lqz: { lqzId: 'lqz_1_a', lqzQzh: 'L-001', lqzMjUnit: '公顷', lqzSzD: '河', lqzSzB: '林', lqzZzrq: '2030-12-31', lqzZmcl: [proof('证明.png')] }, bdc: { bdcMjUnit: '公顷' }, xy: undefined }],
		['林权证 whose certificate is missing', holder('林权证'), none,
			{ lqz: { lqzMjUnit: '亩', lqzZmcl: [] }, bdc: { bdcMjUnit: '公顷' }, xy: undefined }],
		['不动产权证 with its certificate', holder('不动产权证'), { ...none, bdc: bdcDoc },
			{ bdc: { bdcId: 'bdcqz_1_a', bdcDydm: 'D-1', bdcSuoYouQuan: '村集体', bdcZdSzX: '西', bdcGyqk: '共有', bdcBzsm: '备注', bdcMjUnit: '亩' }, lqz: { lqzMjUnit: '亩' }, xy: undefined }],
		['不动产权证 whose certificate is missing', holder('不动产权证'), none,
			{ bdc: { bdcMjUnit: '公顷', bdcZmcl: [] }, lqz: { lqzMjUnit: '亩' }, xy: undefined }],
		['协议 with agreements under both key sets', holder('协议'), { protocols: [formAgreement, listAgreement] },
			{ xy: [
				{ _id: 'protocol_1_a', xyMc: '流转协议', xyQsrq: '2024-01-01', xyZzrq: '2034-01-01', xyZmcl: [proof('协议.pdf')] },
				{ _id: 'protocol_2_b', xyMc: '补充协议', xyQsrq: '2025-02-01', xyZzrq: '2035-02-01', xyZmcl: [] }
			] }],
		['协议 without agreements', holder('协议'), none, { xy: [] }]
	])('%s', (_, doc, documents, expected) => {
		const view = buildRighterView(doc, documents);
		expect(view).toMatchObject({ righterId: 'righter_1_a', name: '张三', zjlx: doc.zjlx, syr: { syrXm: '李四', syrSkyh: '农行', syrSkzh: '6222', syrFzbl: '40' } });
		if ('lqz' in expected) expect(view.lqz).toMatchObject(expected.lqz!);
		if ('bdc' in expected) expect(view.bdc).toMatchObject(expected.bdc!);
		if (expected.xy === undefined) expect(view.xy).toBeUndefined();
		else expect(view.xy).toMatchObject(expected.xy);
	});

	it('reads both identity-card side shapes', () => {
		const { idCard } = buildRighterView(holder('林权证'), none);
		expect(idCardSideUrl(idCard.frontIdCard)).toBe('data:image/png;base64,AAAA');
		expect(idCardSideUrl(idCard.backIdCard)).toBe('http://x/back.png');
		expect(idCardSideUrl('')).toBe('');
		expect(idCardSideUrl(undefined)).toBe('');
	});

	it('keeps a data-URL side and reduces a stored side when the list editor writes it', () => {
		const fields = righterFieldsFromView(buildRighterView(holder('林权证'), none));
		expect(fields.idCard).toEqual({ frontIdCard: 'data:image/png;base64,AAAA', backIdCard: { name: 'back.png', url: 'http://x/back.png' } });
	});

	it('shows an empty name as "权属人" on the first load only', () => {
		expect(buildRighterView(holder('协议', { name: '' }), none, { namePlaceholder: true }).name).toBe('权属人');
		expect(buildRighterView(holder('协议', { name: '' }), none).name).toBe('');
	});

	it('reads an agreement from either key set, the reader’s own first', () => {
		expect(readAgreement(formAgreement, 'list')).toEqual({ name: '流转协议', qsrq: '2024-01-01', zzrq: '2034-01-01', zmcl: [proof('协议.pdf')] });
		expect(readAgreement(listAgreement, 'form').name).toBe('补充协议');
		expect(readAgreement({ name: '表单', xyMc: '列表' }, 'form').name).toBe('表单');
		expect(readAgreement({ name: '表单', xyMc: '列表' }, 'list').name).toBe('列表');
		expect(agreementView(formAgreement)).toMatchObject({ name: '流转协议', xyMc: '流转协议' });
	});

	it('writes an agreement under its path’s keys, and keeps a second set it already has in step', () => {
		expect(writeAgreement({}, { name: 'A', qsrq: '1', zzrq: '2', zmcl: [] }, 'list')).toEqual({ xyMc: 'A', xyQsrq: '1', xyZzrq: '2', xyZmcl: [] });
		const both = writeAgreement({ ...formAgreement }, { name: '新', qsrq: '1', zzrq: '2', zmcl: [{ ...proof('p'), data: 'x' }] }, 'list');
		expect(both).toMatchObject({ name: '新', xyMc: '新', zmcl: [proof('p')], xyZmcl: [proof('p')] });
	});
});

describe('parcelPermission', () => {
	const project = { plUid: 'lead', tlUid: 'tech-lead', dUid: ['approver', 'both'], sUid: ['reviewer', 'both'] };
	it.each([
		['lead', 'someone', 4],
		['tech-lead', 'tech-lead', 4],
		['approver', 'approver', 1],
		['both', 'x', 1],
		['reviewer', 'x', 0],
		['worker', 'worker', 3],
		['worker', 'other', 2],
		['reviewer', 'reviewer', 0]
	])('%s on a parcel of %s is %d', (uid, jUid, expected) => {
		expect(parcelPermission(project, uid, jUid)).toBe(expected);
	});
	it('treats a project without roles as none', () => {
		expect(parcelPermission(null, 'u', 'u')).toBe(3);
		expect(parcelPermission({ dUid: 'approver' }, 'approver', 'x')).toBe(2);
	});
});

describe('building a parcel row', () => {
	const parcel: Doc = { _id: 'parcel_1_a', projectId: 'project_1', polygon: null, jUid: 'u-tech', jsfwr: '小林', symj: '1.50', examineState: 3, rejectReason: '面积不符' };
	it.each([
		['the technician', 'u-tech', false, 3, true],
		['an approver on the first load, not yet passed twice', 'approver', true, 1, false],
		['an approver on a reload', 'approver', false, 1, true]
	])('for %s', (_, uid, firstLoad, permission, visiable) => {
		const row = buildParcelView(parcel, [], { project: { dUid: ['approver'] }, uid, index: 4, firstLoad });
		expect(row).toEqual({
			projectId: 'project_1', parcelId: 'parcel_1_a', parcelPermission: permission, polygon: null, jUid: 'u-tech', jsfwr: '小林',
			symj: '1.50', examineState: 3, rejectReason: '面积不符', quanShuRen: [], visiable, index: 4
		});
	});
	it('shows an approver a parcel passed twice on the first load', () => {
		expect(buildParcelView({ ...parcel, examineState: 2 }, [], { project: { dUid: ['a'] }, uid: 'a', index: 1, firstLoad: true }).visiable).toBe(true);
	});
});

describe('the form', () => {
	it('resets to the defaults', () => {
		const form = emptyFormState(user);
		expect(form).toMatchObject({
			inputPolygon: '', inputJUid: 'u-tech', inputJsfwr: '小林', inputZjlx: '林权证', inputLqzMjUnit: '亩', inputBdcMjUnit: '公顷',
			inputBdcGyqk: '单独所有', inputLqzQzh: '', inputBdcDydm: '', inputXy: [], inputRemovedFj: [], inputXyExpanded: true
		});
	});

	it.each([
		['林权证', { lqz: lqzDoc, protocols: [] }],
		['不动产权证', { bdc: bdcDoc, protocols: [] }],
		['协议', { protocols: [formAgreement, listAgreement] }]
	])('round-trips a %s holder from its documents through the form back to the same fields', (zjlx, documents: HolderDocuments) => {
		const righterDoc = holder(zjlx);
		const view = buildRighterView(righterDoc, documents);
		const row = buildParcelView({ _id: 'parcel_1_a', polygon: { type: 'Feature' }, jUid: 'u-tech', jsfwr: '小林', symj: '2.00' }, [view], { project: null, uid: 'u', index: 1 });
		const form = fillFormFromRow(emptyFormState(user), row, view);
		expect(form).toMatchObject({ inputPolygon: { type: 'Feature' }, inputSyMj: '2.00', inputName: '张三', inputSyrFzbl: '40' });

		const { _id, _rev, ...stored } = righterDoc;
		expect(righterFieldsFromForm(form)).toEqual({ ...stored, fj: storedAttachments(righterDoc.fj) });
		if (zjlx === '林权证') {
			const { _id: _a, _rev: _b, righterId: _c, ...fields } = lqzDoc;
			expect(lqzFieldsFromForm(form)).toEqual(fields);
			expect(lqzFieldsFromView(view.lqz)).toEqual(fields);
		} else if (zjlx === '不动产权证') {
			const { _id: _a, ...fields } = bdcDoc;
			expect(bdcFieldsFromForm(form)).toEqual(fields);
		} else {
			expect(form.inputXy).toEqual([
				{ inputXyId: 'protocol_1_a', inputXyMc: '流转协议', inputXyQsrq: '2024-01-01', inputXyZzrq: '2034-01-01', inputXyZmcl: [proof('协议.pdf')] },
				{ inputXyId: 'protocol_2_b', inputXyMc: '补充协议', inputXyQsrq: '2025-02-01', inputXyZzrq: '2035-02-01', inputXyZmcl: [] }
			]);
		}
	});

	it("starts the keys of the holder's other kinds empty, not with those of a holder shown before", () => {
		const form = emptyFormState(user);
		const shown = (view: RighterView) => fillFormFromRow(form, buildParcelView({ _id: 'p' }, [view], { project: null, uid: 'u', index: 1 }), view);
		shown(buildRighterView(holder('林权证'), { lqz: lqzDoc, protocols: [] }));
		expect(form.inputLqzQzh).toBe('L-001');
		form.inputBdcDydm = 'typed for the first holder';
		form.inputRemovedLqzZmcl = [proof('旧.pdf')];
		shown(buildRighterView(holder('协议'), { protocols: [formAgreement] }));
		// The second holder's kind switched in the form: nothing of the first one's is there.
		expect(form).toMatchObject({ inputLqzQzh: '', inputLqzMjUnit: '亩', inputLqzZmcl: [], inputRemovedLqzZmcl: [], inputBdcDydm: '', inputBdcGyqk: '单独所有' });
		expect(form.inputXy).toHaveLength(1);
	});

	it('stores an attachment’s pick time as its date', () => {
		expect(storedAttachments([{ name: 'a', url: 'u', size: 1, type: 't', date: 0, uploadDate: 99, data: 'data:' }])).toEqual([
			{ name: 'a', url: 'u', size: 1, type: 't', date: 99 }
		]);
	});
});

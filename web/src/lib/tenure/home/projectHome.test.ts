// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { testRow } from './testRows';
import { sameData } from '$lib/frame/sameData';
import { emptyFormState } from '../records';
import {
	buildStaffs,
	changeAreaUnit,
	mergeRows,
	unchangedRows,
	outlineForParcel,
	overviewItems,
	ownParcelIds,
	panelPercent
} from './projectHome';

const roster = [
	{ uid: 1, nickname: '林青山' },
	{ uid: 2, nickname: '张三' },
	{ uid: 3, nickname: '李四' },
	{ uid: 4, nickname: '王五' }
];
const project = {
	_id: 'project_1',
	name: '青山林场',
	province: '四川省',
	city: '广元市',
	county: '利州区',
	lngLat: [105.02815, 32.37648] as [number, number],
	area: '120',
	remark: '<b>林地</b>',
	plUid: 2,
	tlUid: 9,
	jUid: [4, 3],
	sUid: [1],
	dUid: [3, 4]
};

describe('project staff and overview', () => {
	it('takes each role from the roster in roster order and leaves out users not on it', () => {
		const staffs = buildStaffs(project, roster);
		expect(staffs.pl?.nickname).toBe('张三');
		expect(staffs.pl?.label).toBe('张三');
		expect(staffs.pl?.value).toBe(2);
		expect(staffs.tl).toBeNull();
		expect(staffs.jiShu.map((s) => s.uid)).toEqual([3, 4]);
		expect(staffs.sd.map((s) => s.uid)).toEqual([3, 4]);
		expect(staffs.shenHe.map((s) => s.uid)).toEqual([1]);
	});

	it('refuses a roster that is not a list', () => {
		expect(() => buildStaffs(project, { data: [] })).toThrow();
	});

	it('shows the ten overview lines with their values', () => {
		const items = overviewItems(project, buildStaffs(project, roster));
		expect(items.map((i) => [i.label, i.value])).toEqual([
			['项目名称', '青山林场'],
			['项目位置', '四川省广元市利州区'],
			['坐标位置', '32.376° , 105.028°'],
			['总\u00a0 面\u00a0 积', '120'],
			['项目负责人', '张三'],
			['技术负责人', ''],
			['技术服务人员', '李四、王五'],
			['审核员', '林青山'],
			['审定员', '李四、王五'],
			['项目介绍', '<b>林地</b>']
		]);
		expect(items.filter((i) => i.wide).map((i) => i.label)).toEqual(['审定员', '项目介绍']);
	});
});

describe('divider', () => {
	it.each([
		[100, 0, 1000, 30],
		[450, 0, 1000, 45],
		[900, 0, 1000, 80],
		[-50, 0, 1000, 30],
		[1500, 100, 1000, 80],
		[600, 100, 1000, 50]
	])('a pointer at %d over a container at %d, %d wide gives %d %%', (x, left, width, expected) => {
		expect(panelPercent(x, left, width)).toBe(expected);
	});
});

describe('area unit switch', () => {
	it('makes 15 mu of a hectare and a hectare of 15 mu', () => {
		const form = emptyFormState({ uid: '1', nickname: 'a' });
		form.inputLqzMj = '1.5';
		form.inputLqzMjUnit = '亩';
		changeAreaUnit(form, 0);
		expect(form.inputLqzMj).toBe(22.5);
		form.inputLqzMjUnit = '公顷';
		changeAreaUnit(form, 0);
		expect(form.inputLqzMj).toBe(1.5);
	});

	it('works on the real-estate area for kind 1 and leaves empty or unfinished areas alone', () => {
		const form = emptyFormState({ uid: '1', nickname: 'a' });
		form.inputBdcMj = '0.6';
		form.inputBdcMjUnit = '亩';
		form.inputLqzMj = '3';
		changeAreaUnit(form, 1);
		expect(form.inputBdcMj).toBe(9);
		expect(form.inputLqzMj).toBe('3');
		for (const unfinished of ['', '1.2.3']) {
			form.inputBdcMj = unfinished;
			changeAreaUnit(form, 1);
			expect(form.inputBdcMj).toBe(unfinished);
		}
	});
});

const square = { type: 'Polygon', coordinates: [[[0, 0], [1, 0], [1, 1], [0, 0]]] };

describe('which parcel a map outline belongs to', () => {
	it.each([
		['no parcel is being edited', { type: 'Feature', properties: null, geometry: square }, null, undefined],
		['an outline of another parcel', { type: 'Feature', properties: { id: 'parcel_b' }, geometry: square }, 'parcel_a', undefined],
		['something that is not a Feature', square, 'parcel_a', undefined]
	])('drops %s', (_, outline, parcelId, expected) => {
		expect(outlineForParcel(outline, parcelId, 7)).toBe(expected);
	});

	it('names a host answer without properties after the edited parcel and its technician', () => {
		expect(outlineForParcel({ type: 'Feature', geometry: square }, 'parcel_a', 7)).toEqual({
			type: 'Feature',
			geometry: square,
			properties: { id: 'parcel_a', jUid: 7 }
		});
	});

	it("keeps the edited parcel's own outline with its attributes, and passes a removal on", () => {
		const own = { type: 'Feature', properties: { id: 'parcel_a', jUid: 3, XMMC: '林' }, geometry: square };
		expect(outlineForParcel(own, 'parcel_a', 7)?.properties).toEqual({ id: 'parcel_a', jUid: 3, XMMC: '林' });
		expect(outlineForParcel(null, 'parcel_a', 7)).toBeNull();
	});
});

describe('rows after a change elsewhere', () => {
	it('adds new rows, drops removed ones and keeps unchanged rows as the same objects', () => {
		const a = testRow('a', { index: 1 });
		const b = testRow('b', { index: 2 });
		const { rows, keptChanged } = mergeRows([a, b], [testRow('a', { index: 1 }), testRow('c', { index: 2 })], null);
		expect(rows.map((r) => r.parcelId)).toEqual(['a', 'c']);
		expect(rows[0]).toBe(a);
		expect(keptChanged).toBe(false);
	});

	it('takes the changed row from the stores', () => {
		const a = testRow('a', { index: 1 });
		const { rows } = mergeRows([a], [testRow('a', { index: 1, symj: '2.00' })], null);
		expect(rows[0]).not.toBe(a);
		expect(rows[0].symj).toBe('2.00');
	});

	it('leaves the row under edit as it is and says when the stores hold something else', () => {
		const edited = testRow('a', { index: 1, symj: '1.00' });
		edited.quanShuRen[0].name = '未保存的名字';
		const { rows, keptChanged } = mergeRows([edited], [testRow('a', { index: 1, symj: '3.00' }), testRow('b', { index: 2 })], 'a');
		expect(rows[0]).toBe(edited);
		expect(rows[0].symj).toBe('1.00');
		expect(rows[0].quanShuRen[0].name).toBe('未保存的名字');
		expect(rows.map((r) => r.parcelId)).toEqual(['a', 'b']);
		expect(keptChanged).toBe(true);
	});

	it('takes what the user typed into the row under edit for no change; a stored change against the row before the edit is one', () => {
		const stored = testRow('a', { index: 1, symj: '1.00' });
		const before = structuredClone(stored);
		const edited = testRow('a', { index: 1, symj: '1.00' });
		edited.quanShuRen[0].name = '未保存的名字';
		// Another parcel changed: the stores still hold the edited row as before.
		expect(mergeRows([edited], [stored, testRow('b', { index: 2 })], 'a', [], before).keptChanged).toBe(false);
		const changed = mergeRows([edited], [testRow('a', { index: 1, symj: '3.00' })], 'a', [], before);
		expect(changed.keptChanged).toBe(true);
		expect(changed.rows[0]).toBe(edited);
		expect(changed.rows[0].quanShuRen[0].name).toBe('未保存的名字');
	});

	it('keeps a row under edit that the stores do not hold', () => {
		const edited = testRow('a');
		const { rows } = mergeRows([edited], [testRow('b')], 'a');
		expect(rows.map((r) => r.parcelId)).toEqual(['b', 'a']);
	});

	it('tells changes by the rows as the stores gave them last, whatever the shown row holds', async () => {
		// The shown rows may be reactive objects that are slow to read in full: with the
		// stores' last rows at hand, the fresh rows are compared with those.
		const shown = testRow('a', { index: 1, symj: '本地显示' });
		const last = new Map([['a', testRow('a', { symj: '1.00', visiable: false, index: 7 })]]);
		const same = [testRow('a', { index: 1, symj: '1.00' })];
		expect(await unchangedRows(same, last)).toEqual([true]);
		expect(mergeRows([shown], same, null, await unchangedRows(same, last)).rows[0]).toBe(shown);
		const changed = [testRow('a', { index: 1, symj: '2.00' })];
		expect(await unchangedRows(changed, last)).toEqual([false]);
		expect(mergeRows([shown], changed, null, await unchangedRows(changed, last)).rows[0]).toBe(changed[0]);
		// A row the stores did not give last time is compared with the shown one.
		const added = testRow('b', { index: 2 });
		const again = [testRow('b', { index: 1 })];
		expect(await unchangedRows(again, last)).toEqual([null]);
		expect(mergeRows([added], again, null, await unchangedRows(again, last)).rows[0]).toBe(added);
	});

	it('finds a changed right holder deep in the row, in a list longer than one slice', async () => {
		const fresh = Array.from({ length: 5 }, (_, i) => testRow(`p${i}`));
		fresh[3].quanShuRen[0].phone = '13900000000';
		const last = new Map(Array.from({ length: 5 }, (_, i) => [`p${i}`, testRow(`p${i}`)]));
		expect(await unchangedRows(fresh, last, 2)).toEqual([true, true, true, false, true]);
	});

	it("keeps a row's shown state until its review state changes", () => {
		const hidden = testRow('a', { visiable: false });
		const same = mergeRows([hidden], [testRow('a', { visiable: true, symj: '1.00' })], null).rows[0];
		expect(same.visiable).toBe(false);
		const reviewed = mergeRows([hidden], [testRow('a', { visiable: true, examineState: 2 })], null).rows[0];
		expect(reviewed.visiable).toBe(true);
	});
});

describe('same data', () => {
	it.each([
		['equal texts', 'a', 'a', true],
		['a number and its text', 1, '1', false],
		['objects with the same entries in another order', { a: 1, b: [1, { c: 2 }] }, { b: [1, { c: 2 }], a: 1 }, true],
		['an undefined entry and a missing one', { a: 1, b: undefined }, { a: 1 }, true],
		['a missing entry and a null one', { a: 1 }, { a: 1, b: null }, false],
		['a nested difference', { a: [{ b: 1 }] }, { a: [{ b: 2 }] }, false],
		['arrays of different lengths', [1, 2], [1, 2, 3], false],
		['an array and an object', [], {}, false],
		['null and an object', null, {}, false]
	])('%s', (_name, a, b, expected) => {
		expect(sameData(a, b)).toBe(expected);
		expect(sameData(b, a)).toBe(expected);
	});
});

describe('own parcels', () => {
	it('are matched by the technician nickname', () => {
		expect(ownParcelIds([testRow('a', { jsfwr: '张三' }), testRow('b', { jsfwr: '李四' })], '张三')).toEqual(['a']);
	});
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { emptyFormState, KIND_BDC, KIND_LQZ } from '../records';
import { BDC_ATTRIBUTES, FormOutline } from './formOutline';

const ring = (d: number) => [[[120, 30], [120 + d, 30], [120 + d, 30 + d], [120, 30 + d], [120, 30]]];
const outline = (properties: Record<string, unknown> = {}, d = 0.001) => ({
	type: 'Feature',
	properties,
	geometry: { type: 'Polygon', coordinates: ring(d) }
});
const ATTRIBUTES = {
	BDCDYH: '350100001001GB00001W00000000',
	ZDDM: 'ZD-7',
	ZDMJ: 12.5,
	MJDWNAME: '亩',
	ZL: '福州市',
	ZZSJ: '2060-01-01',
	ZDSZD: '路',
	ZDSZN: '河',
	ZDSZX: '山',
	ZDSZB: '田',
	BZ: '备注'
};

const form = () => emptyFormState({ uid: 'u1', nickname: '张三' });

describe('the outline a parcel form takes from its map', () => {
	it('keeps the outline and its area in mu', () => {
		const f = form();
		new FormOutline(true).take(f, outline());
		expect(f.inputPolygon).toMatchObject({ type: 'Feature' });
		expect(Number(f.inputSyMj)).toBeGreaterThan(15);
		expect(f.inputSyMj).toMatch(/^\d+\.\d\d$/);
		expect(f.inputZjlx).toBe(KIND_LQZ);
	});

	it('a removed outline loses its geometry and area', () => {
		const f = form();
		const taker = new FormOutline(true);
		taker.take(f, outline({ id: 'parcel_1' }));
		taker.take(f, null);
		expect(f.inputPolygon).toEqual({ type: 'Feature', properties: { id: 'parcel_1' }, geometry: null });
		expect(f.inputSyMj).toBe('');
	});

	it('fills the real-estate fields from an imported feature, a missing attribute emptying its field', () => {
		const f = form();
		f.inputBdcBzsm = '旧备注';
		const { BZ: _dropped, ...withoutRemark } = ATTRIBUTES;
		new FormOutline(true).take(f, outline(withoutRemark));
		expect(f.inputZjlx).toBe(KIND_BDC);
		expect(f.inputBdcDydm).toBe(ATTRIBUTES.BDCDYH);
		expect(f.inputBdcMj).toBe('12.5');
		expect(f.inputBdcZdSzB).toBe('田');
		expect(f.inputBdcBzsm).toBe('');
		expect(BDC_ATTRIBUTES).toHaveLength(11);
	});

	it('never maps forest-right attributes, nor anything in the edit form', () => {
		const f = form();
		new FormOutline(true).take(f, outline({ LqzID: 'L1', QZH: 'Q1' }));
		new FormOutline(false).take(f, outline(ATTRIBUTES));
		expect(f.inputZjlx).toBe(KIND_LQZ);
		expect(f.inputLqzQzh).toBe('');
		expect(f.inputBdcDydm).toBe('');
	});

	it('keeps what the user typed after the import when the same feature is reshaped', () => {
		const f = form();
		const taker = new FormOutline(true);
		taker.take(f, outline(ATTRIBUTES));
		f.inputBdcZl = '用户改过的坐落';
		f.inputZjlx = KIND_LQZ;
		taker.take(f, outline(ATTRIBUTES, 0.002));
		expect(f.inputBdcZl).toBe('用户改过的坐落');
		expect(f.inputZjlx).toBe(KIND_LQZ);
		expect(Number(f.inputSyMj)).toBeGreaterThan(60);
	});

	it('fills again from another imported feature, or from the same one after the outline was removed', () => {
		const f = form();
		const taker = new FormOutline(true);
		taker.take(f, outline(ATTRIBUTES));
		f.inputBdcZl = '用户改过的坐落';
		taker.take(f, outline({ ...ATTRIBUTES, ZL: '另一宗' }));
		expect(f.inputBdcZl).toBe('另一宗');
		f.inputBdcZl = '再改';
		taker.take(f, null);
		taker.take(f, outline({ ...ATTRIBUTES, ZL: '另一宗' }));
		expect(f.inputBdcZl).toBe('另一宗');
	});
});

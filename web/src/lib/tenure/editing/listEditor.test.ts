// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { newRighterView, KIND_BDC, KIND_LQZ, KIND_XY, type ParcelView } from '../records';
import { convertArea, RunningWork, takeOutline } from './listEditor';

const square = (side = 0.001) => ({
	type: 'Polygon',
	coordinates: [[[120, 30], [120 + side, 30], [120 + side, 30 + side], [120, 30 + side], [120, 30]]]
});

function row(): ParcelView {
	return {
		projectId: 'p',
		parcelId: 'parcel_1',
		parcelPermission: 3,
		polygon: { type: 'Feature', geometry: square(), properties: { id: 'parcel_1', jUid: 'u1' } },
		jUid: 'u1',
		jsfwr: '张三',
		symj: '',
		examineState: 0,
		rejectReason: '',
		quanShuRen: [newRighterView(1)],
		visiable: true,
		index: 1
	};
}

const feature = (properties: Record<string, unknown> | null, geometry: unknown = square()) => ({ type: 'Feature', geometry, properties });

describe('takeOutline', () => {
	it.each([
		['forest-right attributes', { LqzID: 'L1', 林权证: 'QZ-1', 座落: '东山', 面积: 12.5 }, KIND_LQZ, { lqzQzh: 'QZ-1', lqzZl: '东山', lqzMj: 12.5, lqzXdm: '' }],
		['both marks take the forest-right mapping', { LqzID: 'L1', BDCDYH: 'B1', 林权证: 'QZ-2' }, KIND_LQZ, { lqzQzh: 'QZ-2' }],
		['real-estate attributes', { BDCDYH: 'B7', ZDDM: 'Z1', MJDWNAME: '平方米' }, KIND_BDC, { bdcDydm: 'B7', bdcZddm: 'Z1', bdcMjUnit: '平方米', bdcZl: '' }]
	])('fills the certificate from %s when imported', (_, props, kind, expected) => {
		const r = row();
		const holder = r.quanShuRen[0];
		holder.zjlx = KIND_XY;
		expect(takeOutline(r, holder, feature({ ...props, id: 'other', jUid: 'x' }))).toBe(true);
		expect(holder.zjlx).toBe(kind);
		expect(kind === KIND_LQZ ? holder.lqz : holder.bdc).toMatchObject(expected);
		// The outline keeps naming its own parcel and technician.
		expect((r.polygon as { properties: object }).properties).toMatchObject({ ...props, id: 'parcel_1', jUid: 'u1' });
		expect(r.symj).not.toBe('');
	});

	it('never fills again when the imported outline is moved or reshaped, so typed values stay', () => {
		const r = row();
		const holder = r.quanShuRen[0];
		const attrs = { LqzID: 'L1', 林权证: 'QZ-1', 座落: '东山' };
		takeOutline(r, holder, feature(attrs));
		holder.lqz.lqzZl = '西山';
		holder.zjlx = KIND_BDC;
		expect(takeOutline(r, holder, feature({ ...attrs, id: 'parcel_1', jUid: 'u1' }, square(0.002)))).toBe(false);
		expect(holder.lqz.lqzZl).toBe('西山');
		expect(holder.zjlx).toBe(KIND_BDC);
		// A feature without properties keeps the row's.
		expect(takeOutline(r, holder, feature(null, square(0.003)))).toBe(false);
		expect((r.polygon as { properties: object }).properties).toMatchObject(attrs);
		// Another imported outline is new to the row, and fills again.
		expect(takeOutline(r, holder, feature({ ...attrs, 座落: '南山' }))).toBe(true);
		expect(holder.lqz.lqzZl).toBe('南山');
	});

	it('a deleted outline keeps its properties, loses its geometry and empties the area', () => {
		const r = row();
		takeOutline(r, r.quanShuRen[0], feature({ BDCDYH: 'B1' }));
		takeOutline(r, r.quanShuRen[0], null);
		expect(r.polygon).toMatchObject({ geometry: null, properties: { BDCDYH: 'B1', id: 'parcel_1' } });
		expect(r.symj).toBe('');
	});
});

describe('convertArea', () => {
	it.each([
		['1.5', '亩', 22.5],
		['1.5', '公顷', 0.1],
		['', '亩', 0],
		['abc', '公顷', 'abc']
	])('%s to %s', (value, unit, expected) => {
		expect(convertArea(value, unit)).toBe(expected);
	});

	it('switching twice returns the value up to rounding', () => {
		expect(Number(convertArea(convertArea('22', '公顷'), '亩'))).toBeCloseTo(22, 10);
	});
});

describe('RunningWork', () => {
	it('settles only after work started by other work has ended', async () => {
		const work = new RunningWork();
		const order: string[] = [];
		work.track(
			(async () => {
				await Promise.resolve();
				work.track(new Promise((r) => setTimeout(r, 20)).then(() => order.push('upload')));
				order.push('read');
			})()
		);
		work.track(Promise.reject(new Error('failed')));
		await work.settled();
		expect(order).toEqual(['read', 'upload']);
		expect(work.size).toBe(0);
	});
});

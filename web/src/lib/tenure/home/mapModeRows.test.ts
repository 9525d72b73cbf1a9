import { describe, expect, it } from 'vitest';
import { buildRighterView, type Doc, type ParcelView } from '../records';
import { mapModeLine } from './mapModeRows';

function parcel(holder: Doc, documents: Parameters<typeof buildRighterView>[1], extra: Partial<ParcelView> = {}): ParcelView {
	return {
		projectId: 'p',
		parcelId: 'parcel_1',
		parcelPermission: 2,
		polygon: null,
		jUid: 'u',
		jsfwr: '小林',
		symj: '12.50',
		examineState: 3,
		rejectReason: '',
		quanShuRen: [buildRighterView({ _id: 'righter_1', name: '张三', phone: '13900000000', ...holder }, documents)],
		visiable: false,
		index: 1,
		...extra
	};
}

describe('map-mode lines', () => {
	it.each([
		['林权证', { lqz: { _id: 'lqz_1', zzrq: '2040-01-01' }, protocols: [] }, '2040-01-01'],
		['不动产权证', { bdc: { _id: 'bdcqz_1', zzrq: '2050-06-30' }, protocols: [] }, '2050-06-30'],
		['协议', { protocols: [{ _id: 'protocol_1', xyMc: '租赁', xyZzrq: '2033-03-03' }, { _id: 'protocol_2', xyZzrq: '2099-01-01' }] }, '2033-03-03'],
		// Written by the forms: the same end date under the forms' key.
		['协议', { protocols: [{ _id: 'protocol_1', name: '租赁', zzrq: '2034-04-04' }] }, '2034-04-04'],
		['协议', { protocols: [] }, '']
	])('a first right holder of kind %s ends on %j', (zjlx, documents, endDate) => {
		expect(mapModeLine(parcel({ zjlx }, documents)).endDate).toBe(endDate);
	});

	it('lists a hidden row with its holder, area in mu, technician and state', () => {
		expect(mapModeLine(parcel({ zjlx: '林权证' }, { protocols: [] }))).toEqual({
			name: '张三',
			phone: '13900000000',
			area: '12.50 亩',
			kind: '林权证',
			technician: '小林',
			endDate: '',
			state: 3,
			stateText: '二审未通过'
		});
	});

	it('a parcel without a known state shows none', () => {
		expect(mapModeLine(parcel({ zjlx: '林权证' }, { protocols: [] }, { examineState: undefined as never })).state).toBeNull();
	});
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { EditDrafts, type DraftStorage } from './editDrafts';
import { newRighterView, type ParcelView } from './records';

function storage(limit = Infinity): DraftStorage & { items: Map<string, string> } {
	const items = new Map<string, string>();
	return {
		items,
		getItem: (key) => items.get(key) ?? null,
		setItem: (key, value) => {
			if (value.length > limit) throw new DOMException('full', 'QuotaExceededError');
			items.set(key, value);
		},
		removeItem: (key) => void items.delete(key),
		key: (i) => [...items.keys()][i] ?? null,
		get length() {
			return items.size;
		}
	};
}

function row(parcelId: string, name: string): ParcelView {
	return {
		projectId: 'project_1',
		parcelId,
		parcelPermission: 3,
		polygon: null,
		jUid: 'u1',
		jsfwr: '小林',
		symj: '',
		examineState: 0,
		rejectReason: '',
		quanShuRen: [{ ...newRighterView(1), righterId: 'righter_1', name }],
		visiable: true,
		index: 1
	};
}

describe('EditDrafts', () => {
	it('keeps an edit per project and parcel, gives it back, and removes it', () => {
		const device = storage();
		const drafts = new EditDrafts(device, 'project_1');
		const other = new EditDrafts(device, 'project_2');
		expect(drafts.keep('parcel_2', row('parcel_2', '乙'), row('parcel_2', '乙（改）'), 20)).toBe(true);
		expect(drafts.keep('parcel_1', row('parcel_1', '甲'), row('parcel_1', '甲（改）'), 10)).toBe(true);
		other.keep('parcel_9', row('parcel_9', '丙'), row('parcel_9', '丙（改）'));
		expect(drafts.get('parcel_1')).toMatchObject({ parcelId: 'parcel_1', savedAt: 10, base: { quanShuRen: [{ name: '甲' }] }, draft: { quanShuRen: [{ name: '甲（改）' }] } });
		expect(drafts.all().map((d) => d.parcelId)).toEqual(['parcel_1', 'parcel_2']);
		drafts.remove('parcel_1');
		expect(drafts.get('parcel_1')).toBeNull();
		expect(other.all().map((d) => d.parcelId)).toEqual(['parcel_9']);
	});

	it('keeps no picked file and offers back only files that were stored', () => {
		const device = storage();
		const drafts = new EditDrafts(device, 'project_1');
		const edited = row('parcel_1', '甲');
		const holder = edited.quanShuRen[0];
		holder.lqz.lqzZmcl = [
			{ name: 'stored.png', url: 'https://store/vqz/righter_1/lqzZmcl/stored.png', data: 'data:image/png;base64,' + 'A'.repeat(5000) },
			{ name: 'pending.png', url: '', data: 'data:image/png;base64,AA==' }
		];
		holder.idCard = { frontIdCard: { name: 'f.png', url: '', data: 'data:image/png;base64,AA==' }, backIdCard: 'data:image/png;base64,BB==' };
		drafts.keep('parcel_1', row('parcel_1', '甲'), edited);
		expect([...device.items.values()][0]).not.toContain('AAAAAAAA');
		const back = drafts.get('parcel_1')!.draft.quanShuRen[0];
		expect(back.lqz.lqzZmcl).toEqual([{ name: 'stored.png', url: 'https://store/vqz/righter_1/lqzZmcl/stored.png' }]);
		// A side still uploading is not offered as stored; one written by the forms as a data URL stays.
		expect(back.idCard).toEqual({ frontIdCard: '', backIdCard: 'data:image/png;base64,BB==' });
	});

	it('says so when the device will not take a draft, and reads past a broken one', () => {
		const device = storage(10);
		const drafts = new EditDrafts(device, 'project_1');
		expect(drafts.keep('parcel_1', row('parcel_1', '甲'), row('parcel_1', '甲（改）'))).toBe(false);
		device.items.set('tenurist.editDraft.project_1/parcel_2', '{broken');
		expect(drafts.all()).toEqual([]);
		expect(new EditDrafts(null, 'project_1').keep('parcel_1', row('parcel_1', '甲'), row('parcel_1', '乙'))).toBe(false);
	});
});

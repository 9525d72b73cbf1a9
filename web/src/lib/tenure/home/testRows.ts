// A row of the project home for the tests: one parcel with one right holder.
import { newRighterView, type ParcelView } from '../records';

export function testRow(parcelId: string, changes: Partial<ParcelView> = {}): ParcelView {
	return {
		projectId: 'project_1',
		parcelId,
		parcelPermission: 4,
		polygon: '',
		jUid: '1',
		jsfwr: '张三',
		symj: '',
		examineState: 0,
		rejectReason: '',
		quanShuRen: [{ ...newRighterView(1), righterId: 'righter_' + parcelId }],
		visiable: true,
		index: 0,
		...changes
	};
}

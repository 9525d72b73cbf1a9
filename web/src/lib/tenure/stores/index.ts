export {
	ParcelDAO,
	RighterDAO,
	LqzDAO,
	BdcqzDAO,
	ProtocolDAO,
	TenureStore,
	tenureStores,
	whenTenureStoresSynced
} from './tenureStores';
export { SyncError } from '$lib/frame/db/DocumentDB';
export { processingTime } from './processingTime';

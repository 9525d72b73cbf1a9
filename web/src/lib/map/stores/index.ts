export { ParcelDAO, RighterDAO, LqzDAO, BdcqzDAO, ProtocolDAO, TenureStore } from './tenureStores';
export { processingTime } from './processingTime';

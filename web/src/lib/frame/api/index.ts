import { settings } from '../settings';
import { logger } from '../logger';
import { ApiClient } from './client';
import { createApi } from './table';

export * from './client';
export { cacheCrypto, type EncryptedValue } from './cacheCrypto';
export { validators, PHONE_PATTERN, type DeviceInfo } from './validators';
export { createApi, generateNo, loggedRequest, type Api, type ApiClients, type AddOrEditMethod } from './table';
export { logger };

/** The three business-API clients of the page, created in this order at load. */
export const apiClient = ApiClient();
export const cachedApiClient = ApiClient({ enableCache: true });
export const encryptedApiClient = ApiClient({ enableCache: true, enableEncrypt: true });

logger.info('API模块初始化');

/** The named business-API calls; pages never build paths themselves. */
export const api = createApi(
  { plain: apiClient, cached: cachedApiClient, encrypted: encryptedApiClient },
  settings.businessApiOrigin
);

import axios, { type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';
import { openDB, type IDBPDatabase } from 'idb';
import { settings } from '../settings';
import { cacheCrypto, type EncryptedValue } from './cacheCrypto';
import { checkApiRequest } from '../shell/menuRightsGate';

export const TOKEN_KEY = 'token';
export const PRODUCT_CODE = 'vqz';
export const REQUEST_TIMEOUT = 30000;

export const CACHE_DB = 'http-cache';
export const CACHE_STORE = 'api-cache';

export const MSG_NETWORK = '网络连接失败，请检查网络设置';
export const MSG_FORBIDDEN = '没有权限访问';
export const MSG_SERVER = '服务器错误';
export const MSG_FAILED = '请求失败';

export interface ApiCacheEntry {
  data: unknown;
  timestamp: number;
}

/**
 * What an answer that is not a success rejects with: an Error whose message is
 * the short text for the user, and the server's reply. (Other failures reject
 * with the HTTP client's own Error, its message set the same way.)
 */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly response?: AxiosResponse
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

export interface ApiClientOptions {
  enableCache?: boolean;
  enableEncrypt?: boolean;
  /** Defaults to the business API of the deployment settings. */
  baseURL?: string;
}

type Body = Record<string, any>;

interface TenuristRequestConfig extends InternalAxiosRequestConfig {
  cacheKey?: string;
}

export function getToken(): string | null {
  return localStorage.getItem(TOKEN_KEY);
}

/** How the page returns to the login page after a 401; replaceable in tests only. */
let unauthorizedHandler = (): void => {
  window.location.href = '/';
};

export function setUnauthorizedHandler(handler: () => void): void {
  unauthorizedHandler = handler;
}

function onLoginPage(): boolean {
  return typeof location !== 'undefined' && (location.pathname === '/' || location.pathname === '');
}

/** The request's path as given, then the JSON text of its separate query parameters. */
export function cacheKeyOf(path: string, params?: unknown): string {
  return path + JSON.stringify(params ?? {});
}

export function isSuccess(reply: Pick<AxiosResponse, 'status' | 'data'>): boolean {
  const body = reply.data;
  if (reply.status === 200) return true;
  if (body && body.code === 1) return true;
  return Array.isArray(body) && body.length > 0 && body[0]?.code === 1;
}

export function getErrorMessage(error: any): string {
  if (error?.response) {
    const body = error.response.data;
    return body?.msg || error.msg || body?.error || MSG_FAILED;
  }
  console.error('网络连接失败:', error);
  return MSG_NETWORK;
}

function isPlainBody(data: unknown): data is Body {
  return data === undefined || data === null || (typeof data === 'object' && !Array.isArray(data));
}

function openCache(): Promise<IDBPDatabase> {
  return openDB(CACHE_DB, 1, {
    upgrade(db) {
      if (!db.objectStoreNames.contains(CACHE_STORE)) db.createObjectStore(CACHE_STORE);
    }
  });
}

export function ApiClient(options: ApiClientOptions = {}) {
  const enableCache = options.enableCache ?? false;
  const enableEncrypt = enableCache && (options.enableEncrypt ?? false);
  // Opened at the first cached request, not when the page loads: the login
  // form makes none, and the page is also prerendered where there is no IndexedDB.
  let cache: Promise<IDBPDatabase> | null = null;
  const cacheDb = (): Promise<IDBPDatabase> => (cache ??= openCache());

  const http = axios.create({
    baseURL: options.baseURL ?? settings.businessApiOrigin,
    timeout: REQUEST_TIMEOUT,
    headers: { 'Content-Type': 'application/json' }
  });

  async function readCache(key: string): Promise<{ hit: boolean; data?: unknown }> {
    const db = await cacheDb();
    const entry = (await db.get(CACHE_STORE, key)) as ApiCacheEntry | undefined;
    if (!entry) return { hit: false };
    const data = enableEncrypt ? await cacheCrypto.decrypt(entry.data as EncryptedValue) : entry.data;
    return { hit: true, data };
  }

  async function writeCache(key: string, body: unknown): Promise<void> {
    const db = await cacheDb();
    const data = enableEncrypt ? await cacheCrypto.encrypt(body) : body;
    const entry: ApiCacheEntry = { data, timestamp: Date.now() };
    await db.put(CACHE_STORE, entry, key);
  }

  const cachesGet = (config: TenuristRequestConfig) => enableCache && config.method === 'get';

  http.interceptors.request.use(async (original) => {
    const config = original as TenuristRequestConfig;
    const method = (config.method ?? 'get').toLowerCase();
    console.log('发送请求: ' + method.toUpperCase() + ' ' + config.url);

    const token = getToken();
    if (token) config.headers.set('Authorization', token);

    if (method === 'post' && isPlainBody(config.data)) {
      config.data = { ...(config.data ?? {}), app: PRODUCT_CODE };
    }

    // The network is always tried first: the browser's idea of being offline is a
    // guess (a machine with only loopback counts as offline while the services on
    // it answer), and an answer from the cache would hide every change made since.
    if (cachesGet(config)) config.cacheKey = cacheKeyOf(config.url ?? '', config.params);
    return config;
  });

  http.interceptors.response.use(
    async (response) => {
      const config = response.config as TenuristRequestConfig;
      if (isSuccess(response)) {
        if (cachesGet(config) && config.cacheKey) {
          try {
            await writeCache(config.cacheKey, response.data);
          } catch (error) {
            console.error('Cache save error:', error);
          }
        }
        return response.data;
      }
      const body = response.data;
      const note = body?.error ?? body?.message;
      if (note) console.error(note);
      return Promise.reject(new ApiError(getErrorMessage({ response }), response));
    },
    async (error) => {
      const config = (error?.config ?? {}) as TenuristRequestConfig;
      const response: AxiosResponse | undefined = error?.response;
      if (!response) {
        error.message = getErrorMessage(error);
      } else if (response.status === 401) {
        // The token was refused: forget it and start over at the login page. A 401 to a
        // request without a token, on the login page itself, would otherwise reload it forever.
        const sentToken = !!config.headers?.Authorization;
        clearToken();
        if (sentToken || !onLoginPage()) unauthorizedHandler();
      } else if (response.status === 403) {
        error.message = MSG_FORBIDDEN;
      } else if (response.status === 500) {
        error.message = MSG_SERVER;
      } else {
        error.message = response.data?.msg || MSG_FAILED;
      }

      // Only a request that got no answer at all is served from the cache: an
      // answer, refusal or not, is the server's word and stands.
      if (!response && cachesGet(config) && config.cacheKey) {
        try {
          const found = await readCache(config.cacheKey);
          if (found.hit) return found.data;
        } catch (cacheError) {
          console.error('Cache error:', cacheError);
        }
      }
      // Whatever failed, the caller gets an Error with a text it can show.
      if (!(error instanceof Error)) return Promise.reject(new ApiError(getErrorMessage(error), response));
      if (!error.message) error.message = MSG_FAILED;
      return Promise.reject(error);
    }
  );

  /** A write the user's rights do not allow is refused here, before it is sent. */
  function write<T>(method: string, path: string, body: unknown, send: () => Promise<unknown>): Promise<T> {
    const refused = checkApiRequest(method, path, body);
    return (refused ? Promise.reject(refused) : send()) as Promise<T>;
  }

  // The interceptors hand back the reply body, so each call resolves with it.
  return {
    get: <T = any>(path: string, params?: Record<string, unknown>): Promise<T> =>
      http.get(path, params === undefined ? {} : { params }) as Promise<T>,
    post: <T = any>(path: string, body?: unknown): Promise<T> => write('post', path, body, () => http.post(path, body)),
    put: <T = any>(path: string, body?: unknown): Promise<T> => write('put', path, body, () => http.put(path, body)),
    delete: <T = any>(path: string): Promise<T> => write('delete', path, undefined, () => http.delete(path)),
    isSuccess,
    getErrorMessage,
    setToken,
    clearToken
  };
}

export type ApiClientInstance = ReturnType<typeof ApiClient>;

export function setToken(token: string): void {
  if (!token) return;
  localStorage.setItem(TOKEN_KEY, token);
  console.log('Token已设置');
}

export function clearToken(): void {
  localStorage.removeItem(TOKEN_KEY);
  console.log('Token已清除');
}

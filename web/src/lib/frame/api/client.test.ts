import 'fake-indexeddb/auto';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { openDB } from 'idb';
import { deadBaseURL, startApiServer, type ApiServer } from '../testing/apiServer';
import {
  ApiClient,
  CACHE_DB,
  CACHE_STORE,
  TOKEN_KEY,
  cacheKeyOf,
  isSuccess,
  setUnauthorizedHandler
} from './client';

let server: ApiServer;
let dead: string;
const unauthorized = vi.fn();

beforeAll(async () => {
  server = await startApiServer();
  dead = await deadBaseURL();
  setUnauthorizedHandler(unauthorized);
});
afterAll(() => server.close());

beforeEach(() => {
  server.requests.length = 0;
  unauthorized.mockReset();
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function goOffline() {
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
}

async function rawCacheEntry(key: string) {
  const db = await openDB(CACHE_DB, 1);
  const entry = await db.get(CACHE_STORE, key);
  db.close();
  return entry;
}

describe('requests', () => {
  it('sends the stored token as the raw Authorization header, and none without a token', async () => {
    const client = ApiClient({ baseURL: server.baseURL });
    await client.get('/a');
    localStorage.setItem(TOKEN_KEY, 'tok-123');
    await client.get('/a');
    expect(server.requests[0].headers.authorization).toBeUndefined();
    expect(server.requests[1].headers.authorization).toBe('tok-123');
  });

  it('merges app into POST bodies only', async () => {
    const client = ApiClient({ baseURL: server.baseURL });
    await client.post('/p', { phone: '1' });
    await client.post('/p');
    await client.put('/p', { phone: '1' });
    await client.delete('/company/user?id=42');
    expect(server.requests.map((r) => [r.method, r.url, r.body])).toEqual([
      ['POST', '/p', { phone: '1', app: 'vqz' }],
      ['POST', '/p', { app: 'vqz' }],
      ['PUT', '/p', { phone: '1' }],
      ['DELETE', '/company/user?id=42', undefined]
    ]);
  });

  it('passes query parameters and resolves with the reply body itself', async () => {
    const client = ApiClient({ baseURL: server.baseURL });
    const body = await client.get('/login/no', { no: 5, app: 'vqz' });
    expect(body).toEqual({ code: 1, echo: { method: 'GET', url: '/login/no?no=5&app=vqz' } });
  });
});

describe('replies', () => {
  it('counts 200 with code 0 as a success', async () => {
    server.reply('GET /zero', { status: 200, body: { code: 0, error: '未注册' } });
    await expect(ApiClient({ baseURL: server.baseURL }).get('/zero')).resolves.toEqual({ code: 0, error: '未注册' });
  });

  it.each([
    ['code 1', { code: 1 }],
    ['a list whose first element has code 1', [{ code: 1 }, { code: 0 }]]
  ])('counts a 201 with %s as a success', async (_name, body) => {
    server.reply('POST /made', { status: 201, body });
    await expect(ApiClient({ baseURL: server.baseURL }).post('/made', {})).resolves.toEqual(body);
  });

  it('rejects a 2xx with code 2 and keeps the reply for the caller', async () => {
    server.reply('POST /register/license', { status: 201, body: { code: 2, error: '执照不清晰', msg: '请重新上传' } });
    const failure = await ApiClient({ baseURL: server.baseURL }).post('/register/license', {}).catch((e) => e);
    expect(failure.message).toBe('请重新上传');
    expect(failure.response.status).toBe(201);
    expect(failure.response.data.code).toBe(2);
    expect(console.error).toHaveBeenCalledWith('执照不清晰');
  });

  it.each([
    [403, { code: 2 }, '没有权限访问'],
    [500, { msg: 'ignored' }, '服务器错误'],
    [400, { msg: '参数错误', code: 2 }, '参数错误'],
    [404, {}, '请求失败']
  ])('an HTTP %i gives its text and keeps the reply', async (status, body, text) => {
    server.reply('GET /fail', { status, body });
    const failure = await ApiClient({ baseURL: server.baseURL }).get('/fail').catch((e) => e);
    expect(failure.message).toBe(text);
    expect(failure.response.status).toBe(status);
    expect(failure.response.data).toEqual(body);
    expect(unauthorized).not.toHaveBeenCalled();
  });

  it('a 401 forgets the token and returns to the login page', async () => {
    localStorage.setItem(TOKEN_KEY, 'old');
    server.reply('GET /company', { status: 401, body: {} });
    const failure = await ApiClient({ baseURL: server.baseURL }).get('/company').catch((e) => e);
    expect(failure.response.status).toBe(401);
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
    expect(unauthorized).toHaveBeenCalledTimes(1);
  });

  it('a 401 to a request without a token does not reload the login page again', async () => {
    expect(location.pathname).toBe('/');
    server.reply('GET /document/4.html', { status: 401, body: {} });
    const failure = await ApiClient({ baseURL: server.baseURL }).get('/document/4.html').catch((e) => e);
    expect(failure.response.status).toBe(401);
    expect(unauthorized).not.toHaveBeenCalled();
  });

  it('without a reply rejects with the network text', async () => {
    const failure = await ApiClient({ baseURL: dead }).get('/x').catch((e) => e);
    expect(failure.message).toBe('网络连接失败，请检查网络设置');
    expect(failure.response).toBeUndefined();
  });

  it.each([
    ['a 2xx that is not a success', 201, { code: 2, msg: '请重新上传' }, '请重新上传'],
    ['a 2xx without any text', 202, { code: 0 }, '请求失败'],
    ['an HTTP error', 400, { code: 2 }, '请求失败'],
    ['no reply at all', 0, null, '网络连接失败，请检查网络设置']
  ])('%s rejects with an Error that shows as its text', async (_name, status, body, text) => {
    if (status) server.reply('GET /shown', { status, body });
    const failure = await ApiClient({ baseURL: status ? server.baseURL : dead }).get('/shown').catch((e) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure.message).toBe(text);
    expect(String(failure)).toContain(text);
  });

  it('isSuccess follows the status and code rule', () => {
    expect(isSuccess({ status: 200, data: null })).toBe(true);
    expect(isSuccess({ status: 204, data: '' })).toBe(false);
    expect(isSuccess({ status: 202, data: [] })).toBe(false);
    expect(isSuccess({ status: 202, data: { code: '1' } })).toBe(false);
  });
});

describe('token', () => {
  it('setToken stores a non-empty token; clearToken removes it', () => {
    const client = ApiClient({ baseURL: server.baseURL });
    client.setToken('');
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
    client.setToken('abc');
    expect(localStorage.getItem(TOKEN_KEY)).toBe('abc');
    client.clearToken();
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
  });
});

describe('offline reply cache', () => {
  it('keys by path plus the JSON of the parameters, in their order', () => {
    expect(cacheKeyOf('/company/user')).toBe('/company/user{}');
    expect(cacheKeyOf('/company/user?department=no')).toBe('/company/user?department=no{}');
    expect(cacheKeyOf('/a', { a: 1, b: 2 })).not.toBe(cacheKeyOf('/a', { b: 2, a: 1 }));
  });

  it('asks the network first, also while the page believes it is offline', async () => {
    server.reply('GET /company/department/user', { status: 200, body: { code: 1, data: ['总经办'] } });
    await ApiClient({ baseURL: server.baseURL, enableCache: true }).get('/company/department/user');

    goOffline();
    server.reply('GET /company/department/user', { status: 200, body: { code: 1, data: ['总经办', '测绘部'] } });
    const before = server.requests.length;
    const reply = await ApiClient({ baseURL: server.baseURL, enableCache: true }).get('/company/department/user');
    expect(reply).toEqual({ code: 1, data: ['总经办', '测绘部'] });
    expect(server.requests.length).toBe(before + 1);
    expect(await rawCacheEntry('/company/department/user{}')).toMatchObject({ data: { data: ['总经办', '测绘部'] } });
  });

  it.each([
    ['online', false],
    ['offline', true]
  ])('answers from the cache when a request gets no answer (%s), and fails without an entry', async (_name, offline) => {
    server.reply('GET /company/ess', { status: 200, body: { code: 1, data: ['seal'] } });
    await ApiClient({ baseURL: server.baseURL, enableCache: true }).get('/company/ess');
    if (offline) goOffline();

    await expect(ApiClient({ baseURL: dead, enableCache: true }).get('/company/ess')).resolves.toEqual({ code: 1, data: ['seal'] });
    const miss = await ApiClient({ baseURL: dead, enableCache: true }).get('/never').catch((e) => e);
    expect(miss.message).toBe('网络连接失败，请检查网络设置');
  });

  it('does not answer a refused request from the cache', async () => {
    server.reply('GET /company', { status: 200, body: { code: 1, data: { name: '旧' } } });
    await ApiClient({ baseURL: server.baseURL, enableCache: true }).get('/company');
    goOffline();
    server.reply('GET /company', { status: 500, body: {} });
    const failure = await ApiClient({ baseURL: server.baseURL, enableCache: true }).get('/company').catch((e) => e);
    expect(failure.message).toBe('服务器错误');
  });

  it('does not cache failures or uncached instances', async () => {
    server.reply('GET /company/access', { status: 202, body: { code: 2 } });
    await ApiClient({ baseURL: server.baseURL, enableCache: true }).get('/company/access').catch(() => {});
    await ApiClient({ baseURL: server.baseURL }).get('/plain-only');
    expect(await rawCacheEntry('/company/access{}')).toBeUndefined();
    expect(await rawCacheEntry('/plain-only{}')).toBeUndefined();
  });

  it('stores encrypted entries on the encrypted instance and decrypts them offline', async () => {
    server.reply('GET /users/sensitive?k=1', { status: 200, body: { code: 1, secret: '身份证' } });
    await ApiClient({ baseURL: server.baseURL, enableCache: true, enableEncrypt: true }).get('/users/sensitive', { k: 1 });
    const entry = await rawCacheEntry('/users/sensitive{"k":1}');
    expect(entry.data.iv).toHaveLength(12);
    expect(entry.data.data.length).toBeGreaterThan(16);
    expect(JSON.stringify(entry)).not.toContain('secret');

    goOffline();
    const reply = await ApiClient({ baseURL: dead, enableCache: true, enableEncrypt: true }).get('/users/sensitive', { k: 1 });
    expect(reply).toEqual({ code: 1, secret: '身份证' });
  });
});

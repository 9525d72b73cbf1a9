import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Logger } from '../logger';
import { installFakeIpc, removeFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import type { ApiClientInstance } from './client';
import { createApi, generateNo, type Api } from './table';

type Sent = [client: string, method: string, path: string, payload?: unknown];

const BASE = 'http://127.0.0.1:18080';
let sent: Sent[];
let api: Api;
let ipc: FakeIpc;
let log: Logger;

function recordingClient(name: string): ApiClientInstance {
  const record =
    (method: string) =>
    async (path: string, payload?: unknown): Promise<any> => {
      sent.push(payload === undefined ? [name, method, path] : [name, method, path, payload]);
      return { code: 1 };
    };
  return {
    get: record('get'),
    post: record('post'),
    put: record('put'),
    delete: record('delete'),
    setToken: (token: string) => sent.push([name, 'setToken', token]),
    clearToken: () => {},
    isSuccess: () => true,
    getErrorMessage: () => ''
  } as unknown as ApiClientInstance;
}

beforeEach(() => {
  sent = [];
  ipc = installFakeIpc({
    pub_encrypt: (args) => 'cipher:' + args.szData,
    get_device_info: () => ({ uuid: 'dev-uuid', hostname: 'h', os_type: 'linux' })
  });
  log = new Logger({ attach: false });
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  api = createApi(
    { plain: recordingClient('P'), cached: recordingClient('C'), encrypted: recordingClient('E') },
    BASE,
    log
  );
});
afterEach(removeFakeIpc);

describe('api table', () => {
  const data = { name: '张三' };
  it.each<[string, (api: Api) => Promise<unknown> | unknown, Sent]>([
    ['Article.getdocumentById', (a) => a.Article.getdocumentById(4), ['C', 'get', '/document/4.html']],
    ['users.getProfile', (a) => a.users.getProfile(), ['C', 'get', '/users/profile']],
    ['users.getSensitiveData', (a) => a.users.getSensitiveData({ k: 1 }), ['E', 'get', '/users/sensitive', { k: 1 }]],
    ['users.updateProfile', (a) => a.users.updateProfile(data), ['P', 'post', '/users/profile', data]],
    ['register.registerLicense', (a) => a.register.registerLicense('c', 'b64', 'n'), ['P', 'post', '/register/license', { code: 'c', base64: 'b64', no: 'n' }]],
    ['register.registerIdCard', (a) => a.register.registerIdCard('n', 'c', 'f', 'b'), ['P', 'post', '/register/id', { no: 'n', code: 'c', front: 'f', back: 'b' }]],
    ['register.registerCompany', (a) => a.register.registerCompany('n', 'c', { x: 1 }), ['P', 'post', '/register/company', { no: 'n', code: 'c', x: 1 }]],
    ['register.registerInject', (a) => a.register.registerInject('n', 'c', { name: 'a', IdNum: 'i', RegNum: 'r', sync: true }), ['P', 'post', '/register/inject', { no: 'n', code: 'c', name: 'a', IdNum: 'i', RegNum: 'r', sync: true }]],
    ['login.checkQrStatus', (a) => a.login.checkQrStatus(1234567890), ['P', 'get', '/login/no', { no: 1234567890, app: 'vqz' }]],
    ['login.wechatBind', (a) => a.login.wechatBind(), ['P', 'get', '/v1/bind/wechat.png']],
    ['login.checkBindStatus', (a) => a.login.checkBindStatus(), ['P', 'get', '/v1/bind/wechat', { app: 'vqz' }]],
    ['setToken', (a) => a.setToken('t'), ['P', 'setToken', 't']],
    ['roster.rosterList', (a) => a.roster.rosterList(), ['C', 'get', '/company/user']],
    ['roster.rosterListNoDepart', (a) => a.roster.rosterListNoDepart(), ['C', 'get', '/company/user?department=no']],
    ['roster.rosterAddAndEdit post', (a) => a.roster.rosterAddAndEdit(data, 'post'), ['P', 'post', '/company/user', data]],
    ['roster.rosterAddAndEdit put', (a) => a.roster.rosterAddAndEdit(data, 'put'), ['P', 'put', '/company/user', data]],
    ['roster.rosterRemove', (a) => a.roster.rosterRemove(42), ['P', 'delete', '/company/user?id=42']],
    ['roster.rosterDisable', (a) => a.roster.rosterDisable({ uid: 'u', status: 0 }), ['P', 'put', '/company/user', { uid: 'u', status: 0 }]],
    ['permission.permissionList', (a) => a.permission.permissionList(), ['C', 'get', '/company/access']],
    ['permission.permissionAddAndEdit', (a) => a.permission.permissionAddAndEdit({ id: 3, name: 'g', access: {}, extra: 1 } as any, 'put'), ['P', 'put', '/company/access', { id: 3, name: 'g', access: {} }]],
    ['permission.permissionRemove', (a) => a.permission.permissionRemove(3), ['P', 'delete', '/company/access?id=3']],
    ['department.departmentList', (a) => a.department.departmentList(), ['C', 'get', '/company/department/user']],
    ['department.departmentAddAndEdit', (a) => a.department.departmentAddAndEdit(data, 'post'), ['P', 'post', '/company/department', data]],
    ['department.departmentRemove', (a) => a.department.departmentRemove('d1'), ['P', 'delete', '/company/department?id=d1']],
    ['subject.companyInfo', (a) => a.subject.companyInfo(), ['C', 'get', '/company']],
    ['signature.companyAll', (a) => a.signature.companyAll(), ['C', 'get', '/company/ess']],
    ['signature.personSign', (a) => a.signature.personSign(), ['C', 'get', '/company/sign']],
    ['geo', (a) => a.geo(30.5, 114.25), ['P', 'get', '/v1/geo?lat=30.5&lng=114.25']],
    ['administrativeArea', (a) => a.administrativeArea(), ['C', 'get', '/china']],
    ['centroid', (a) => a.centroid('420100'), ['P', 'get', '/v1/centroid?id=420100']]
  ])('%s', async (_name, call, expected) => {
    await call(api);
    expect(sent).toEqual([expected]);
  });

  it('encodes ids in query strings, so an id cannot add a query key', async () => {
    await api.roster.rosterRemove('7&app=x');
    await api.permission.permissionRemove('1 2');
    await api.department.departmentRemove('a#b');
    expect(sent).toEqual([
      ['P', 'delete', '/company/user?id=7%26app%3Dx'],
      ['P', 'delete', '/company/access?id=1%202'],
      ['P', 'delete', '/company/department?id=a%23b']
    ]);
  });

  it('sendMsgCode encrypts phone, app and scene (default "login") through the host and posts the ciphertext', async () => {
    await api.register.sendMsgCode('13800000000');
    await api.register.sendMsgCode('13800000000', 'register');
    expect(ipc.calls.filter((c) => c.cmd === 'pub_encrypt').map((c) => c.args)).toEqual([
      { szData: '{"phone":"13800000000","app":"vqz","scene":"login"}', szPubkeyFile: '' },
      { szData: '{"phone":"13800000000","app":"vqz","scene":"register"}', szPubkeyFile: '' }
    ]);
    expect(sent).toEqual([
      ['P', 'post', '/sms', { data: 'cipher:{"phone":"13800000000","app":"vqz","scene":"login"}' }],
      ['P', 'post', '/sms', { data: 'cipher:{"phone":"13800000000","app":"vqz","scene":"register"}' }]
    ]);
  });

  it('sendMsgCode fails with the host error and sends nothing', async () => {
    ipc.handlers.set('pub_encrypt', () => {
      throw { code: 'not_configured', message: '没有设置加密用的公钥' };
    });
    await expect(api.register.sendMsgCode('1')).rejects.toMatchObject({ code: 'not_configured', message: '没有设置加密用的公钥' });
    expect(sent).toEqual([]);
  });

  it('login sends the whole device record and its uuid, or "" without one', async () => {
    await api.login.login('13800000000', '123456', '1234567890');
    ipc.handlers.set('get_device_info', () => ({ hostname: 'h', os_type: 'linux' }));
    await api.login.login('13800000000', '123456', '1234567890');
    expect(sent).toEqual([
      ['P', 'post', '/login', { phone: '13800000000', code: '123456', no: '1234567890', device: { uuid: 'dev-uuid', hostname: 'h', os_type: 'linux' }, uuid: 'dev-uuid' }],
      ['P', 'post', '/login', { phone: '13800000000', code: '123456', no: '1234567890', device: { hostname: 'h', os_type: 'linux' }, uuid: '' }]
    ]);
  });

  it('wechatQR builds the image address without a request', async () => {
    await expect(api.login.wechatQR(1234567890)).resolves.toBe(`${BASE}/login/qr?app=vqz&no=1234567890&uuid=dev-uuid`);
    expect(sent).toEqual([]);
  });
});

describe('loggedRequest', () => {
  const messages = () => ipc.calls.filter((c) => c.cmd === 'plugin:log|log').map((c) => [c.args.level, c.args.message]);

  it('logs start with the arguments of the two calls that show them, then success', async () => {
    await api.Article.getdocumentById(4);
    await api.users.getProfile();
    expect(messages()).toEqual([
      [3, '开始请求: Article.getdocumentById {"args":[4]}'],
      [3, '请求成功: Article.getdocumentById'],
      [3, '开始请求: users.getProfile {}'],
      [3, '请求成功: users.getProfile']
    ]);
  });

  it('logs only the message of a rejection, never its request, and rejects with it unchanged', async () => {
    const failure = { message: '服务器错误', response: { config: { headers: { Authorization: 'secret-token' } } } };
    const failing = recordingClient('C');
    failing.get = async () => Promise.reject(failure);
    const a = createApi({ plain: failing, cached: failing, encrypted: failing }, BASE, log);
    await expect(a.users.getProfile()).rejects.toBe(failure);
    const last = messages().at(-1)!;
    expect(last).toEqual([5, '请求失败: users.getProfile - {"message":"服务器错误"}']);
    expect(JSON.stringify(vi.mocked(console.error).mock.calls)).not.toContain('secret-token');
  });

  it('logs message and stack of a host failure', async () => {
    ipc.handlers.set('pub_encrypt', () => {
      throw { code: 'not_found', message: 'Command pub_encrypt not found' };
    });
    const error = await api.register.sendMsgCode('1').catch((e) => e);
    expect(error).toMatchObject({ name: 'HostError', code: 'not_found', message: 'Command pub_encrypt not found' });
    expect(messages().at(-1)).toEqual([5, `请求失败: register.sendMsgCode - Command pub_encrypt not found\nStack: ${error.stack}`]);
  });

  it('logs message and stack of an error object', async () => {
    const error = new Error('boom');
    const failing = recordingClient('C');
    failing.get = async () => Promise.reject(error);
    const a = createApi({ plain: failing, cached: failing, encrypted: failing }, BASE, log);
    await expect(a.users.getProfile()).rejects.toBe(error);
    expect(messages().at(-1)).toEqual([5, `请求失败: users.getProfile - boom\nStack: ${error.stack}`]);
  });
});

describe('generateNo', () => {
  it.each([
    [0, 1000000000],
    [0.5, 5500000000],
    [1 - Number.EPSILON, 9999999999]
  ])('random %d gives %d', (random, expected) => {
    vi.spyOn(Math, 'random').mockReturnValue(random);
    expect(generateNo()).toBe(expected);
  });

  it('always has ten digits', () => {
    for (let i = 0; i < 2000; i++) expect(String(generateNo())).toMatch(/^[1-9]\d{9}$/);
  });
});

import { invoke } from '../host';
import { logger, type Logger } from '../logger';
import { settleRosterReply } from '../userId';
import { PRODUCT_CODE, type ApiClientInstance } from './client';
import { validators, type DeviceInfo } from './validators';

export type AddOrEditMethod = 'post' | 'put';

export interface ApiClients {
  plain: ApiClientInstance;
  cached: ApiClientInstance;
  encrypted: ApiClientInstance;
}

/** Only a failure's message and stack reach the log, never the request's headers or body. */
function failureForLog(error: unknown): unknown {
  // A bare string thrown anywhere is its own message.
  if (typeof error === 'string') return error;
  if (error instanceof Error) {
    const copy = new Error(error.message);
    copy.stack = error.stack;
    return copy;
  }
  return { message: (error as { message?: unknown } | null)?.message };
}

export async function loggedRequest<T>(
  log: Logger,
  call: () => Promise<T>,
  name: string,
  args?: unknown[]
): Promise<T> {
  log.info('开始请求: ' + name, args ? { args } : {});
  try {
    const result = await call();
    log.info('请求成功: ' + name);
    return result;
  } catch (error) {
    log.error('请求失败: ' + name, failureForLog(error));
    throw error;
  }
}

/** An id placed in a query string: encoded, so no id can add or change a query key. */
function queryValue(id: string | number): string {
  return encodeURIComponent(String(id));
}

/** A number of exactly ten digits that identifies one QR login. */
export function generateNo(): number {
  return 1e9 + Math.floor(Math.random() * 9e9);
}

export function createApi(clients: ApiClients, baseURL: string, log: Logger = logger) {
  const { plain, cached, encrypted } = clients;
  const logged = <T>(name: string, call: () => Promise<T>, args?: unknown[]) =>
    loggedRequest(log, call, name, args);

  return {
    Article: {
      getdocumentById: (id: string | number) =>
        logged('Article.getdocumentById', () => cached.get('/document/' + id + '.html'), [id])
    },
    users: {
      getProfile: () => logged('users.getProfile', () => cached.get('/users/profile')),
      getSensitiveData: (params?: Record<string, unknown>) =>
        logged('users.getSensitiveData', () => encrypted.get('/users/sensitive', params)),
      updateProfile: (data: Record<string, unknown>) =>
        logged('users.updateProfile', () => plain.post('/users/profile', data))
    },
    register: {
      sendMsgCode: (phone: string, scene: string = 'login') =>
        logged(
          'register.sendMsgCode',
          async () => {
            const data = await invoke<string>('pub_encrypt', {
              szData: JSON.stringify({ phone, app: PRODUCT_CODE, scene }),
              szPubkeyFile: ''
            });
            return plain.post('/sms', { data });
          },
          [phone, scene]
        ),
      registerLicense: (code: string, base64: string, no: string) =>
        logged('register.registerLicense', () => plain.post('/register/license', { code, base64, no })),
      registerIdCard: (no: string, code: string, front: string, back: string) =>
        plain.post('/register/id', { no, code, front, back }),
      registerCompany: (no: string, code: string, fields: Record<string, unknown>) =>
        plain.post('/register/company', { no, code, ...fields }),
      registerInject: (no: string, code: string, fields: Record<string, unknown>) =>
        plain.post('/register/inject', { no, code, ...fields })
    },
    login: {
      login: async (phone: string, code: string, no: string | number) => {
        const device = await invoke<DeviceInfo>('get_device_info', {});
        return plain.post('/login', { phone, code, no, device, uuid: device?.uuid ?? '' });
      },
      checkQrStatus: (no: string | number) => plain.get('/login/no', { no, app: PRODUCT_CODE }),
      wechatQR: async (no: string | number): Promise<string> => {
        const device = await validators.getDeviceInfo();
        return baseURL + '/login/qr?app=' + PRODUCT_CODE + '&no=' + no + '&uuid=' + (device?.uuid ?? '');
      },
      wechatBind: () => plain.get('/v1/bind/wechat.png'),
      checkBindStatus: () => plain.get('/v1/bind/wechat', { app: PRODUCT_CODE })
    },
    setToken: (token: string) => plain.setToken(token),
    generateNo,
    roster: {
      // Staff ids enter the page here; see `userId`.
      rosterList: () => cached.get('/company/user').then(settleRosterReply),
      rosterListNoDepart: () => cached.get('/company/user?department=no').then(settleRosterReply),
      rosterAddAndEdit: (data: Record<string, unknown>, method: AddOrEditMethod) =>
        plain[method]('/company/user', data),
      rosterRemove: (uid: string | number) => plain.delete('/company/user?id=' + queryValue(uid)),
      rosterDisable: (data: { uid: string | number; status: unknown }) =>
        plain.put('/company/user', { uid: data.uid, status: data.status })
    },
    permission: {
      permissionList: () => cached.get('/company/access'),
      permissionAddAndEdit: (data: { id?: unknown; name: string; access: unknown }, method: AddOrEditMethod) =>
        plain[method]('/company/access', { id: data.id, name: data.name, access: data.access }),
      permissionRemove: (id: string | number) => plain.delete('/company/access?id=' + queryValue(id))
    },
    department: {
      departmentList: () => cached.get('/company/department/user'),
      departmentAddAndEdit: (data: Record<string, unknown>, method: AddOrEditMethod) =>
        plain[method]('/company/department', data),
      departmentRemove: (id: string | number) => plain.delete('/company/department?id=' + queryValue(id))
    },
    subject: {
      companyInfo: () => cached.get('/company')
    },
    signature: {
      companyAll: () => cached.get('/company/ess'),
      personSign: () => cached.get('/company/sign')
    },
    geo: (lat: number | string, lng: number | string) => plain.get('/v1/geo?lat=' + lat + '&lng=' + lng),
    administrativeArea: () => cached.get('/china'),
    centroid: (id: string | number) => plain.get('/v1/centroid?id=' + id)
  };
}

export type Api = ReturnType<typeof createApi>;

import 'fake-indexeddb/auto';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startApiServer, type ApiServer } from '../testing/apiServer';
import { ApiClient } from '../api/client';
import { createTemplate, deleteTemplate, type ProxyClient } from '$lib/admin/templates/templates';
import { deleteProjectCascade, type CascadeStore, type RemoteCascade } from '$lib/projects/deleteProject';
import { installWriteChecks, isRightsRefusal, pagePolicy } from './menuRightsGate';
import { writable } from 'svelte/store';

// The writes of the menu modules, checked where they leave the page.

let server: ApiServer;
beforeAll(async () => {
  server = await startApiServer();
});
afterAll(() => server.close());

const told: string[] = [];
const login = writable<{ userInfo: Record<string, unknown>; userPermissions: Record<string, number> }>({ userInfo: {}, userPermissions: {} });

function signIn(userPermissions: Record<string, number>): void {
  login.set({ userInfo: { uid: 3 }, userPermissions });
}

beforeEach(() => {
  server.requests.length = 0;
  told.length = 0;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  installWriteChecks(pagePolicy(login, { error: (message: string) => told.push(message) }));
});
afterEach(() => installWriteChecks(null));

describe('the business API client', () => {
  const client = () => ApiClient({ baseURL: server.baseURL });

  it.each([
    ['adds a department', (c: ReturnType<typeof client>) => c.post('/company/department', { name: '林业科' }), '没有添加部门的权限'],
    ['edits a permission group', (c: ReturnType<typeof client>) => c.put('/company/access', { id: 2, name: '全权', access: {} }), '没有编辑权限组的权限'],
    ['removes a member', (c: ReturnType<typeof client>) => c.delete('/company/user?id=4'), '没有移除员工的权限'],
    ['switches a member off', (c: ReturnType<typeof client>) => c.put('/company/user', { uid: 4, status: -1 }), '没有启用或禁用员工的权限'],
  ])('refuses a read-only member who %s, and sends nothing', async (_name, send, message) => {
    signIn({ '1': 15, '3': 1, '4': 1, '5': 1 });
    const error = await send(client()).catch((e: unknown) => e);
    expect(isRightsRefusal(error)).toBe(true);
    expect((error as Error).message).toBe(message);
    expect(told).toEqual([message]);
    expect(server.requests).toEqual([]);
  });

  it('sends the writes the rights allow, and every read', async () => {
    signIn({ '1': 15, '3': 4, '5': 2 });
    const c = client();
    await c.post('/company/department', { name: '林业科' });
    await c.put('/company/user', { uid: 4, status: -1 });
    await c.get('/company/access');
    await c.post('/login', { phone: '13800000000' });
    expect(server.requests.map((r) => `${r.method} ${r.url}`)).toEqual([
      'POST /company/department',
      'PUT /company/user',
      'GET /company/access',
      'POST /login',
    ]);
    expect(told).toEqual([]);
  });

  it('checks the rights as they stand when the write is made', async () => {
    signIn({ '3': 15 });
    const c = client();
    await c.delete('/company/department?id=1');
    signIn({ '3': 1 });
    await expect(c.delete('/company/department?id=1')).rejects.toThrow('没有删除部门的权限');
    expect(server.requests).toHaveLength(1);
  });
});

describe('the office proxy', () => {
  const proxy = (): ProxyClient & { sent: string[] } => {
    const sent: string[] = [];
    return { sent, request: async (method, path) => (sent.push(`${method} ${path}`), { status: 200, ok: true, body: {} }) };
  };

  it('creates and deletes templates only with the rights to', async () => {
    signIn({ '7': 1 });
    const readOnly = proxy();
    expect(await createTemplate(readOnly)).toBe(false);
    expect(await deleteTemplate('t1', readOnly)).toBe(false);
    expect(readOnly.sent).toEqual([]);
    expect(told).toEqual(['没有新建合同模板的权限', '没有删除合同模板的权限']);

    signIn({ '7': 12 });
    const full = proxy();
    expect(await createTemplate(full)).toBe(true);
    expect(await deleteTemplate('t1', full)).toBe(true);
    expect(full.sent).toEqual(['POST /v1/docx', 'DELETE /v1/files/t1']);
  });
});

describe('deleting a project', () => {
  it('deletes nothing, locally or on the server, for a user without the right', async () => {
    signIn({ '2': 7 });
    const removed: string[] = [];
    const store: CascadeStore = {
      kind: 'parcel',
      findByProjectId: async () => [{ _id: 'parcel_1', _rev: '1-a' }],
      removeDoc: async (doc) => (removed.push(doc._id as string), { ok: true, id: doc._id as string, rev: '2-b' }),
    };
    const remote: RemoteCascade = vi.fn(async () => 0);
    const projects = { removeDoc: vi.fn(async () => ({ ok: true, id: 'project_1', rev: '2-b' })) };
    const error = await deleteProjectCascade({ _id: 'project_1', _rev: '1-a' }, projects, [store], remote).catch((e: unknown) => e);
    expect(isRightsRefusal(error)).toBe(true);
    expect(told).toEqual(['没有删除项目的权限']);
    expect(removed).toEqual([]);
    expect(remote).not.toHaveBeenCalled();
    expect(projects.removeDoc).not.toHaveBeenCalled();
  });
});

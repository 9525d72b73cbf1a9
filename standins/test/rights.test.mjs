import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { call, login, startForTest } from './helpers.mjs';

const READ_ONLY = '13800000002'; // 李四, group 只读组
const NO_GROUP = '13800000005'; // 孙七
const PROJECT_GROUP = '13800000001'; // 张三, group 项目组 (roster: read)

describe('rights of the business API', () => {
  let s;
  let admin;
  const tokens = {};
  const as = (who, pathname, opts = {}) => call(s.urls.businessApi, pathname, { token: tokens[who], ...opts });
  const asAdmin = (pathname, opts) => as('admin', pathname, opts);
  // Everything a write could change, as the administrator reads it.
  const everything = async () => ({
    staff: (await asAdmin('/company/user')).body.data,
    departments: (await asAdmin('/company/department/user')).body.data,
    groups: (await asAdmin('/company/access')).body.data,
  });
  const formOf = (member, change = {}) => ({
    phone: member.phone,
    name: member.nickname,
    position: member.position,
    departmentId: member.departmentId,
    accessId: member.accessId,
    face: member.face,
    uid: member.uid,
    ...change,
  });
  const memberBy = async (phone) => (await asAdmin('/company/user')).body.data.find((m) => m.phone === phone);

  before(async () => {
    s = await startForTest();
    admin = await login(s);
    tokens.admin = admin.token;
    for (const phone of [READ_ONLY, NO_GROUP, PROJECT_GROUP]) tokens[phone] = (await login(s, phone)).token;
  });
  after(() => s.stop());

  test('a write without its right is refused with 403 and its message, and changes nothing', async () => {
    const before = await everything();
    const someone = before.staff.find((m) => m.phone === '13800000003');
    const writes = [
      ['POST', '/company/department', { name: '越权部', did: '', parent: 0, userIds: [], note: '', id: '', app: 'vqz' }, '没有部门管理的添加权限'],
      ['PUT', '/company/department', { name: '改名部', did: '', parent: 0, userIds: [], note: '', id: 4 }, '没有部门管理的编辑权限'],
      ['DELETE', '/company/department?id=4', undefined, '没有部门管理的删除权限'],
      ['POST', '/company/user', { ...formOf(someone, { phone: '13612340000', name: '越权' }), uid: '', app: 'vqz' }, '没有花名册的添加权限'],
      ['PUT', '/company/user', formOf(someone, { name: '改名' }), '没有花名册的编辑权限'],
      ['PUT', '/company/user', { uid: someone.uid, status: -1 }, '没有花名册的编辑权限'],
      ['DELETE', `/company/user?id=${someone.uid}`, undefined, '没有花名册的删除权限'],
      ['POST', '/company/access', { id: '', name: '越权组', access: { 项目管理: ['read'] }, app: 'vqz' }, '没有权限组的添加权限'],
      ['PUT', '/company/access', { id: 2, name: '只读组', access: { 项目管理: ['read', 'modify', 'add', 'del'] } }, '没有权限组的编辑权限'],
      ['DELETE', '/company/access?id=2', undefined, '没有权限组的删除权限'],
    ];
    for (const who of [READ_ONLY, NO_GROUP, PROJECT_GROUP]) {
      for (const [method, pathname, body, msg] of writes) {
        const res = await as(who, pathname, { method, body });
        assert.deepEqual([res.status, res.body], [403, { code: 0, msg, error: msg }], `${who}: ${method} ${pathname}`);
      }
    }
    assert.deepEqual(await everything(), before);
  });

  test('reads stay open to every member, as the pickers of the modules need them', async () => {
    for (const pathname of ['/company/user', '/company/department/user', '/company/access', '/company']) {
      assert.equal((await as(NO_GROUP, pathname)).status, 200, pathname);
    }
  });

  test('rights are those of the group at the time of the request, not of the login', async () => {
    const group = (await asAdmin('/company/access', { method: 'POST', body: { id: '', name: '部门组', access: { 部门管理: ['add'] } } })).body.data.id;
    const member = await memberBy(NO_GROUP);
    assert.equal((await asAdmin('/company/user', { method: 'PUT', body: formOf(member, { accessId: group }) })).body.code, 1);

    const add = () => as(NO_GROUP, '/company/department', { method: 'POST', body: { name: '新部门', did: '', parent: 0, userIds: [], note: '', id: '' } });
    const added = await add();
    assert.equal(added.status, 200, JSON.stringify(added.body));
    const edit = await as(NO_GROUP, '/company/department', { method: 'PUT', body: { name: '新部门二', did: '', parent: 0, userIds: [], note: '', id: added.body.data.id } });
    assert.deepEqual([edit.status, edit.body.msg], [403, '没有部门管理的编辑权限'], 'add does not give modify');

    await asAdmin('/company/access', { method: 'PUT', body: { id: group, name: '部门组', access: { 部门管理: ['read'] } } });
    const refused = await add();
    assert.deepEqual([refused.status, refused.body.msg], [403, '没有部门管理的添加权限']);
    await asAdmin(`/company/department?id=${added.body.data.id}`, { method: 'DELETE' });
    await asAdmin('/company/user', { method: 'PUT', body: formOf(await memberBy(NO_GROUP), { accessId: '' }) });
  });

  test('a member who may edit the roster cannot raise anyone to administrator, nor change their own group', async () => {
    const group = (await asAdmin('/company/access', { method: 'POST', body: { id: '', name: '人事组', access: { 花名册: ['read', 'modify', 'add'] } } })).body.data.id;
    await asAdmin('/company/user', { method: 'PUT', body: formOf(await memberBy(PROJECT_GROUP), { accessId: group }) });
    const self = await memberBy(PROJECT_GROUP);
    const other = await memberBy(READ_ONLY);
    const superAdmin = await memberBy('13800000000');
    const before = await everything();

    for (const [name, method, body, status, msg] of [
      ['own group', 'PUT', formOf(self, { accessId: 1 }), 400, '不能修改自己的权限组或职位'],
      ['own position to administrator', 'PUT', formOf(self, { position: '企业管理员' }), 400, '不能修改自己的权限组或职位'],
      ["another's position to administrator", 'PUT', formOf(other, { position: '企业管理员' }), 403, '只有管理员可以设置或修改管理员账号'],
      ['a new administrator', 'POST', { ...formOf(other, { phone: '13612340001', position: '企业管理员' }), uid: '' }, 403, '只有管理员可以设置或修改管理员账号'],
      ['the super administrator', 'PUT', formOf(superAdmin, { name: '改名' }), 400, '不能修改超级管理员账号'],
      ['a group of the super administrator', 'PUT', formOf(other, { accessId: -100 }), 400, '权限组不存在'],
    ]) {
      const res = await as(PROJECT_GROUP, '/company/user', { method, body });
      assert.deepEqual([res.status, res.body.msg], [status, msg], name);
    }
    assert.deepEqual(await everything(), before);

    // The drawer sends the unchanged form of the records it shows read-only.
    for (const member of [self, superAdmin]) {
      assert.equal((await as(PROJECT_GROUP, '/company/user', { method: 'PUT', body: formOf(member) })).status, 200, member.nickname);
    }
    const edited = await as(PROJECT_GROUP, '/company/user', { method: 'PUT', body: formOf(other, { position: '组长' }) });
    assert.equal(edited.status, 200, 'an ordinary edit within the right');
    assert.equal((await memberBy(READ_ONLY)).position, '组长');
  });
});

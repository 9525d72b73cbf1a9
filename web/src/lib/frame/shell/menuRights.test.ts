import { describe, expect, it } from 'vitest';
import {
  apiWriteRefusal,
  mayAddParcel,
  mayChangeState,
  mayEditInList,
  menuWriteRefusal,
  namedInProject,
  openingEntry,
  pageRefusal,
  parcelPermission,
  prefetchPlan,
  projectHomeRefusal,
  projectWriteRefusal,
  reviewButton,
  reviewStep,
  tenureWriteRefusal,
  visibleEntries,
  type TenureWrite,
} from './menuRights';

const table = [1, 2, 3, 4, 5, 6, 7].map((id) => ({ id }));
const ids = (items: { id: number }[]) => items.map((item) => item.id);

describe('menu rights in the shell', () => {
  it.each([
    ['only menu 1', { '1': 15, '2': 0, '3': 0, '4': 0, '5': 0, '6': 0, '7': 0 }, [1]],
    ['every menu', { '1': 15, '2': 1, '3': 2, '4': 4, '5': 8, '6': 15, '7': 3 }, [1, 2, 3, 4, 5, 6, 7]],
    ['no rights at all', {}, []],
    ['masks as texts', { '1': '15', '2': '0', '5': '1' }, [1, 5]],
    ['masks that are no masks', { '1': 16, '2': -1, '3': 1.5, '4': 'x' }, []],
  ])('%s', (_name, rights, shown) => {
    expect(ids(visibleEntries(table, rights))).toEqual(shown);
  });

  it.each([
    ['entry 1 open, all permitted', 1, { '1': 15, '2': 1, '3': 1, '4': 1, '5': 1, '6': 1, '7': 1 }, 2, [3, 4]],
    ['entry 3 open, 1 and 2 permitted', 3, { '1': 15, '2': 1, '3': 1, '5': 1 }, 1, [2, 5]],
    ['only menu 1, which is open', 1, { '1': 15, '2': 0 }, undefined, []],
    ['entry 1 open without rights to it', 1, { '1': 0, '6': 1 }, 6, []],
  ])('prefetch with %s', (_name, current, rights, now, later) => {
    const plan = prefetchPlan(table, rights, current);
    expect(plan.now?.id).toBe(now);
    expect(ids(plan.later)).toEqual(later);
  });

  it.each([
    ['the remembered entry while permitted', { '1': 15, '3': 1 }, 3, 3],
    ['the first permitted one instead of a remembered entry without rights', { '1': 15, '3': 0 }, 3, 1],
    ['the first permitted one when nothing is remembered', { '1': 0, '5': 1 }, undefined, 5],
    ['none when nothing is permitted', {}, 1, undefined],
  ])('the shell opens %s', (_name, rights, remembered, opened) => {
    expect(openingEntry(table, rights, remembered)?.id).toBe(opened);
  });
});

describe('writes of the menu modules', () => {
  it.each([
    ['add with 4', { '3': 4 }, 3, 'add', null],
    ['add with 11', { '3': 11 }, 3, 'add', '没有添加部门的权限'],
    ['modify with 2', { '4': 2 }, 4, 'modify', null],
    ['modify with read only', { '4': 1 }, 4, 'modify', '没有编辑权限组的权限'],
    ['delete with 8', { '5': 8 }, 5, 'del', null],
    ['delete without a mask', {}, 5, 'del', '没有移除员工的权限'],
    ['delete with the mask as text', { '7': '15' }, 7, 'del', null],
  ] as const)('%s', (_name, rights, menu, op, refused) => {
    expect(menuWriteRefusal(rights, menu, op)).toBe(refused);
  });

  it.each([
    ['a roster read', 'get', '/company/user', undefined, {}, null],
    ['adding staff with the add right', 'post', '/company/user', { phone: '1' }, { '5': 4 }, null],
    ['adding staff read-only', 'post', '/company/user', { phone: '1' }, { '5': 1 }, '没有添加员工的权限'],
    ['editing staff', 'put', '/company/user', { uid: 3, phone: '1' }, { '5': 5 }, '没有编辑员工的权限'],
    ['switching a member off', 'put', '/company/user', { uid: 3, status: -1 }, { '5': 1 }, '没有启用或禁用员工的权限'],
    ['removing staff by query', 'delete', '/company/user?id=3', undefined, { '5': 7 }, '没有移除员工的权限'],
    ['a group by its full address', 'PUT', 'http://api.test/company/access/', {}, { '4': 1 }, '没有编辑权限组的权限'],
    ['a department with the right', 'delete', '/company/department?id=9', undefined, { '3': 8 }, null],
    ['a department read-only', 'post', '/company/department', {}, { '3': 1 }, '没有添加部门的权限'],
    ['the login', 'post', '/login', {}, {}, null],
    ['the SMS', 'post', '/sms', {}, {}, null],
    ['a path that only begins alike', 'post', '/company/users', {}, {}, null],
  ])('%s', (_name, method, url, body, rights, refused) => {
    expect(apiWriteRefusal(rights, method, url, body)).toBe(refused);
  });

  it.each([
    ['create', { '2': 4 }, null],
    ['create', { '2': 11 }, '没有新建项目的权限'],
    ['edit', { '2': 2 }, null],
    ['edit', { '2': 1 }, '没有编辑项目的权限'],
    ['remove', { '2': 8 }, null],
    ['remove', { '2': 7 }, '没有删除项目的权限'],
  ] as const)('a project %s with %j', (op, rights, refused) => {
    expect(projectWriteRefusal(rights, op)).toBe(refused);
  });
});

// Roles of user ids as the roster gives them (numbers), stored as text in places.
const project = { uid: 9, plUid: 1, tlUid: '2', jUid: [3, 4], sUid: ['5'], dUid: [6, 1] };

describe('project roles', () => {
  it.each([
    ['the project leader', 1, 4, 4],
    ['the technical leader, named as text', 2, 4, 4],
    ['an approver', 6, 4, 1],
    ['a reviewer, named as text', 5, 4, 0],
    ['the parcel technician', 4, 4, 3],
    ['the parcel technician, its id as text', 4, '4', 3],
    ['another technician', 3, 4, 2],
    ['someone outside the project', 7, 7, 3],
    ['someone outside the project, on another parcel', 7, 4, 2],
  ])('%s', (_name, uid, parcelJUid, permission) => {
    expect(parcelPermission(project, uid, parcelJUid)).toBe(permission);
  });

  it('without a project only the parcel technician has a role', () => {
    expect(parcelPermission(null, 1, 1)).toBe(3);
    expect(parcelPermission(null, 1, 2)).toBe(2);
  });

  it.each([
    [1, true, true],
    ['2', true, true],
    [3, true, true],
    [5, false, true],
    [6, false, true],
    [9, false, true],
    [7, false, false],
  ])('user %j adds parcels: %s, is named: %s', (uid, adds, named) => {
    expect(mayAddParcel(project, uid)).toBe(adds);
    expect(namedInProject(project, uid)).toBe(named);
  });

  it.each([
    [4, 0, true],
    [4, 1, false],
    [3, 3, true],
    [3, 5, true],
    [3, 4, false],
    [2, 0, false],
    [0, 0, false],
    [1, 5, false],
  ])('permission %d edits a parcel in state %d in the list: %s', (permission, state, edits) => {
    expect(mayEditInList(permission, state)).toBe(edits);
  });

  it.each([
    [4, 0, '一级审核'],
    [4, 1, null],
    [0, 1, '二级审核'],
    [0, 2, null],
    [1, 2, '三级审核'],
    [3, 0, null],
  ])('permission %d in state %d reviews with %s', (permission, state, button) => {
    expect(reviewButton(permission, state)).toBe(button);
  });

  it.each([
    [4, 0, 'pass', false, [0, 1]],
    [4, 0, 'reject', false, null],
    [0, 1, 'pass', false, [1, 2]],
    [0, 1, 'reject', false, [1, 3]],
    [0, 0, 'pass', false, null],
    [1, 2, 'pass', true, [2, 4]],
    [4, 2, 'reject', true, [2, 5]],
    [1, 1, 'pass', true, null],
  ] as const)('permission %d, state %d, %s (approver %s): %j', (permission, state, verdict, approver, step) => {
    expect(reviewStep(permission, state, verdict, approver)).toEqual(step);
  });

  it.each([
    ['a leader passes a new parcel', 1, 4, 0, 1, true],
    ['a technician cannot pass it', 4, 3, 0, 1, false],
    ['a reviewer passes a first pass', 5, 0, 1, 2, true],
    ['a reviewer rejects it', 5, 0, 1, 3, true],
    ['a leader cannot make the second pass', 1, 4, 1, 2, false],
    ['an approver makes the third pass', 6, 1, 2, 4, true],
    ['an approver who leads the project rejects at the third level', 1, 4, 2, 5, true],
    ['a reviewer cannot make the third pass', 5, 0, 2, 4, false],
    ['the technician saves a rejected parcel back to new', 4, 3, 5, 0, true],
    ['a leader changing a passed parcel sets it back to new', 1, 4, 4, 0, true],
    ['a reviewer cannot', 5, 0, 3, 0, false],
    ['nor can an approver set a pass back', 6, 1, 2, 0, false],
    ['nobody skips a level', 1, 4, 0, 2, false],
    ['nobody takes a pass back', 6, 1, 4, 2, false],
  ])('%s', (_name, uid, permission, from, to, allowed) => {
    expect(mayChangeState(project, uid, permission, from, to)).toBe(allowed);
  });
});

describe('writes to the tenure stores', () => {
  const parcel = { _id: 'parcel_1', projectId: 'p', jUid: 4, examineState: 0, rejectReason: '', symj: '1.00' };
  const write = (over: Partial<TenureWrite>): TenureWrite => ({
    kind: 'parcel',
    op: 'edit',
    record: parcel,
    stored: parcel,
    parcel,
    project,
    ...over,
  });

  it.each([
    ['a technician adds a parcel', 3, {}, write({ op: 'create', stored: null }), null],
    ['a reviewer cannot add one', 5, {}, write({ op: 'create', stored: null }), '没有增加地块的权限'],
    ['the parcel technician edits it', 4, {}, write({ record: { ...parcel, symj: '2.00' } }), null],
    ['another technician cannot', 3, {}, write({ record: { ...parcel, symj: '2.00' } }), '没有修改该地块的权限'],
    ['an approver cannot edit it', 6, {}, write({ record: { ...parcel, symj: '2.00' } }), '没有修改该地块的权限'],
    ['a leader passes it', 1, {}, write({ record: { ...parcel, examineState: 1 } }), null],
    ['a leader may not change it while passing it', 1, {}, write({ record: { ...parcel, examineState: 1, symj: '9.00' } }), '没有审核该地块的权限'],
    [
      'a reviewer rejects a first pass with a reason',
      5,
      {},
      write({ stored: { ...parcel, examineState: 1 }, record: { ...parcel, examineState: 3, rejectReason: '面积不符', updatedAt: 5 } }),
      null,
    ],
    ['a technician cannot pass its own parcel', 4, {}, write({ record: { ...parcel, examineState: 1 } }), '没有审核该地块的权限'],
    ['the technician saves a rejected parcel again', 4, {}, write({ stored: { ...parcel, examineState: 3 }, record: { ...parcel, symj: '3.00' } }), null],
    ['the technician changes a passed parcel, setting it back', 4, {}, write({ stored: { ...parcel, examineState: 2 }, record: { ...parcel, symj: '3.00' } }), null],
    ['a reviewer cannot set a pass back', 5, {}, write({ stored: { ...parcel, examineState: 2 }, record: parcel }), '没有修改该地块的权限'],
    ['the parcel technician deletes it', 4, {}, write({ op: 'remove' }), null],
    ['a reviewer cannot delete it', 5, {}, write({ op: 'remove' }), '没有删除该地块的权限'],
    ['whoever deletes projects deletes its records', 7, { '2': 8 }, write({ op: 'remove', project: null }), null],
    ['but edits them by role only', 7, { '2': 15 }, write({ record: { ...parcel, symj: '2.00' } }), '没有修改该地块的权限'],
    ['a right holder of the technician parcel', 4, {}, write({ kind: 'righter', op: 'create', record: { parcelId: 'parcel_1' }, stored: null }), null],
    ['a certificate of it, by a leader', 2, {}, write({ kind: 'lqz', record: { parcelId: 'parcel_1' } }), null],
    ['an agreement of it, by a reviewer', 5, {}, write({ kind: 'protocol', record: {} }), '没有修改该地块的权属信息的权限'],
    ['a record of a parcel gone', 4, {}, write({ kind: 'righter', parcel: null }), '未找到该记录所属的地块，无法保存'],
    ['a record of a project gone', 1, {}, write({ project: null }), '未找到该记录所属的项目，无法保存'],
    ['an edit of a parcel gone', 1, {}, write({ stored: null }), '未找到该记录所属的地块，无法保存'],
  ])('%s', (_name, uid, rights, given, refused) => {
    expect(tenureWriteRefusal(rights, uid, given)).toBe(refused);
  });
});

describe('pages', () => {
  const member = { userInfo: { uid: 3 }, rights: { '1': 15, '2': 1 } };
  const noGroup = { userInfo: { uid: 6 }, rights: { '1': 15, '2': 0 } };
  const nobody = { userInfo: {}, rights: {} };

  it.each([
    ['/', nobody, null],
    ['/IdentityAuth', nobody, null],
    ['/db-test', nobody, null],
    ['/main', nobody, { to: '/', message: '请先登录' }],
    ['/main', noGroup, null],
    ['/project/list', member, null],
    ['/project/list', noGroup, { to: '/main', message: '没有访问该页面的权限，已返回主页' }],
    ['/project/home', noGroup, { to: '/main', message: '没有访问该页面的权限，已返回主页' }],
    ['/subject-info', { userInfo: { uid: 6 }, rights: {} }, { to: '/main', message: '没有访问该页面的权限，已返回主页' }],
    ['/subject-info', member, null],
  ])('%s for %j', (path, session, refused) => {
    expect(pageRefusal(path, session)).toEqual(refused);
  });

  it.each([
    ['a technician of the project', member, { ...project, jUid: [3] }, null],
    ['a member named in no role', member, { ...project, jUid: [4] }, { to: '/main', message: '没有访问该项目的权限，已返回主页' }],
    ['a technician without the project module', noGroup, { ...project, jUid: [6] }, { to: '/main', message: '没有访问该页面的权限，已返回主页' }],
    ['an administrator named in no role', { userInfo: { uid: 10, accessId: -100 }, rights: { '2': 15 } }, project, null],
    ['anyone, when the project cannot be read', member, null, { to: '/main', message: '没有访问该项目的权限，已返回主页' }],
  ])('the project home for %s', (_name, session, given, refused) => {
    expect(projectHomeRefusal(given, session)).toEqual(refused);
  });
});

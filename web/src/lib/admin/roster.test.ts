// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { departmentText, guardRefusal, shorten, sortByCreatedAt, withGroupNames, type GuardSources, type StaffMember } from './roster';
import { formFromMember, isReadOnly, searchDepartments, staffFormError, FACE_PRESETS } from './staffForm';

describe('roster rows', () => {
  it('lists the newest member first', () => {
    const list = sortByCreatedAt([{ uid: 1, createdAt: 1000 }, { uid: 2, createdAt: 3000 }, { uid: 3, createdAt: 2000 }]);
    expect(list.map((m) => m.createdAt)).toEqual([3000, 2000, 1000]);
  });

  it('names each member group, leaving it absent when no group matches', () => {
    const list = withGroupNames([{ uid: 1, accessId: 2, access: 'stale' }, { uid: 2, accessId: 9, access: 'stale' }], [{ id: 2, name: '只读组' }]);
    expect(list[0].access).toBe('只读组');
    expect('access' in list[1]).toBe(false);
  });

  it.each([
    [{ department: 'D', manager: [{ name: 'M' }, { name: '' }, { name: 'D' }] }, 'D, M'],
    [{ department: 'D', manager: [] }, 'D'],
    [{ manager: [{ name: 'M' }] }, 'M'],
    [{}, '']
  ])('department text of %j is %j', (member, text) => {
    expect(departmentText({ uid: 1, ...member })).toBe(text);
  });

  it('shortens long names', () => {
    expect(shorten('一二三四五六七', 6)).toBe('一二三四五六...');
    expect(shorten('一二三四五六七', 5)).toBe('一二三四五...');
    expect(shorten('一二三', 5)).toBe('一二三');
  });
});

describe('removing and disabling guards', () => {
  const sources = (ownUid: unknown, projects: { name: string }[] | Error = []): GuardSources => ({
    loginState: () => JSON.stringify({ userInfo: { uid: ownUid } }),
    projectsOf: async () => {
      if (projects instanceof Error) throw projects;
      return projects;
    }
  });

  it.each<[string, StaffMember, '删除' | '禁用', GuardSources, string]>([
    ['own account', { uid: 7 }, '禁用', sources(7), '不能禁用自己的账号'],
    ['own account', { uid: 7 }, '删除', sources(7), '不能删除自己的账号'],
    ['super administrator', { uid: 1, accessId: -100 }, '禁用', sources(7), '不能禁用超级管理员账号'],
    ['member of projects', { uid: 3 }, '删除', sources(7, [{ name: 'A' }, { name: 'B' }]), '该员工存在项目"\u2068A\u2069、\u2068B\u2069"，无法删除'],
    ['free member', { uid: 3 }, '删除', sources(7), ''],
    ['own account checked before projects', { uid: 7, accessId: -100 }, '删除', sources(7, [{ name: 'A' }]), '不能删除自己的账号']
  ])('%s: %j with %s', async (_name, member, word, src, expected) => {
    expect(await guardRefusal(member, word, src)).toBe(expected);
  });

  it('counts a failed project lookup as no projects', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await guardRefusal({ uid: 3 }, '删除', sources(7, new Error('db closed')))).toBe('');
  });

  it('fails when the login state cannot be read', async () => {
    await expect(guardRefusal({ uid: 3 }, '删除', { loginState: () => '{', projectsOf: async () => [] })).rejects.toThrow();
    await expect(guardRefusal({ uid: 3 }, '删除', { loginState: () => null, projectsOf: async () => [] })).rejects.toThrow();
  });
});

describe('staff form', () => {
  it.each([
    ['', '张三', '请输入手机号'],
    ['1380', '张三', '请输入正确的手机号'],
    ['138000000001', '张三', '请输入正确的手机号'],
    ['12800000000', '张三', '请输入正确的手机号'],
    ['13800000000', '', '请输入姓名'],
    ['13800000000', '张'.repeat(20), ''],
    ['13800000000', '张'.repeat(21), '姓名格式不对，请重新输入'],
    ['13800000000', '张a', '姓名格式不对，请重新输入'],
    ['13800000000', '张3', '姓名格式不对，请重新输入'],
    ['13800000000', '张 三', '姓名格式不对，请重新输入'],
    ['13800000000', '阿依·古丽', ''],
    ['13800000000', '·', '']
  ])('phone %j and name %j give %j', (phone, name, expected) => {
    expect(staffFormError({ phone, name })).toBe(expected);
  });

  it('fills from the member in the body order, or empty for a new one', () => {
    const member = { uid: 3, phone: '13800000002', nickname: '李四', position: '技术员', departmentId: 2, accessId: 2, face: '/face/3.png', status: 1 };
    expect(Object.entries(formFromMember(member))).toEqual([
      ['phone', '13800000002'],
      ['name', '李四'],
      ['position', '技术员'],
      ['departmentId', 2],
      ['accessId', 2],
      ['face', '/face/3.png']
    ]);
    expect(formFromMember({} as never)).toEqual({ phone: '', name: '', position: '', departmentId: '', accessId: '', face: '' });
  });

  it.each([
    [{ uid: 1, phone: '13800000000' }, 13800000000, true],
    [{ uid: 1, phone: '13800000000' }, '13800000001', false],
    [{ uid: 1, phone: '13800000001', accessId: -100 }, '13800000000', true],
    [{}, '13800000000', false]
  ])('member %j with login phone %j is read-only: %s', (member, phone, expected) => {
    expect(isReadOnly(member as never, phone)).toBe(expected);
  });

  it('finds departments at any depth, parents first, each with its sub-departments', () => {
    const tree = [
      { id: 1, name: '技术部', children: [{ id: 3, name: '技术外业组', children: [] }] },
      { id: 2, name: '财务部', children: null }
    ];
    expect(searchDepartments(tree, '技术').map((d) => d.id)).toEqual([1, 3]);
    expect(searchDepartments(tree, '技术')[0].children).toHaveLength(1);
    expect(searchDepartments(tree, '无')).toEqual([]);
    expect(searchDepartments(tree, '')).toEqual(tree);
  });

  it('offers 130 avatars in order', () => {
    expect([FACE_PRESETS.length, FACE_PRESETS[0], FACE_PRESETS[129]]).toEqual([130, '/face/1.png', '/face/130.png']);
  });
});

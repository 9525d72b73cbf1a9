import { afterEach, describe, expect, it, vi } from 'vitest';
import { computeMenuPermissions, rightsMask, type LoginRights } from './menuPermissions';

const ALL = { '1': 15, '2': 15, '3': 15, '4': 15, '5': 15, '6': 15, '7': 15 };
const NONE = { '1': 0, '2': 0, '3': 0, '4': 0, '5': 0, '6': 0, '7': 0 };
const staffPower = { 项目管理: ['read', 'add'], 花名册: ['read'] };

const noProjects = async (_uid: unknown): Promise<unknown[]> => [];
const leaderOfOne = async (uid: unknown) => (uid === 'u-7' ? [{ _id: 'project_1', plUid: 'u-7' }] : []);

describe('computeMenuPermissions', () => {
  afterEach(() => vi.restoreAllMocks());

  const cases: Array<{ name: string; reply: LoginRights; lookup?: typeof noProjects; want: Record<string, number> }> = [
    { name: 'super administrator with an empty power map', reply: { accessId: -100, uid: 'a', access: { power: {} } }, want: ALL },
    { name: 'company administrator by position, any access id', reply: { accessId: 3, position: '企业管理员', uid: 'a', access: { power: {} } }, want: ALL },
    { name: 'administrator whose access has no power', reply: { accessId: -100, uid: 'a', access: {} }, want: ALL },
    { name: 'access id -100 as text is not an administrator', reply: { accessId: '-100', uid: 'a', access: { power: {} } }, want: { ...NONE, '1': 15 } },
    {
      name: 'staff member named in no project',
      reply: { accessId: 5, uid: 'u-1', access: { power: staffPower } },
      want: { '1': 15, '2': 5, '3': 0, '4': 0, '5': 1, '6': 0, '7': 0 },
    },
    {
      name: 'staff member without project rights who leads a local project reads the project module only',
      reply: { accessId: 5, uid: 'u-7', access: { power: { 花名册: ['read'] } } },
      lookup: leaderOfOne,
      want: { '1': 15, '2': 1, '3': 0, '4': 0, '5': 1, '6': 0, '7': 0 },
    },
    {
      name: 'staff member who leads a local project keeps the group project rights',
      reply: { accessId: 5, uid: 'u-7', access: { power: staffPower } },
      lookup: leaderOfOne,
      want: { '1': 15, '2': 5, '3': 0, '4': 0, '5': 1, '6': 0, '7': 0 },
    },
    {
      name: 'every right key, repeats and unknown keys',
      reply: {
        accessId: 5,
        uid: 'u-1',
        access: { power: { 部门管理: ['read', 'read', 'export'], 权限组: ['modify', 'del'], 电子签章: ['read', 'modify', 'add', 'del'], 合同模板: [] } },
      },
      want: { '1': 15, '2': 0, '3': 1, '4': 10, '5': 0, '6': 15, '7': 0 },
    },
    { name: 'reply without access, even for an administrator', reply: { accessId: -100, uid: 'a' }, want: NONE },
    { name: 'staff member whose access has no power', reply: { accessId: 5, uid: 'u-1', access: {} }, want: NONE },
    { name: 'right list given as a text', reply: { accessId: 5, uid: 'u-1', access: { power: { 花名册: 'read' } } }, want: NONE },
  ];

  it.each(cases)('$name', async ({ reply, lookup, want }) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(computeMenuPermissions(reply, lookup ?? noProjects)).resolves.toEqual(want);
  });

  it('reports a malformed reply on the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await computeMenuPermissions({ accessId: 1, uid: 'x' }, noProjects);
    expect(error).toHaveBeenCalledWith('权限分配过程出错:', expect.any(Error));
  });

  it('takes a failing project query as no involvement', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failing = async () => {
      throw new Error('database closed');
    };
    const result = await computeMenuPermissions({ accessId: 5, uid: 'u-1', access: { power: staffPower } }, failing);
    expect(result['2']).toBe(5);
    expect(error).toHaveBeenCalledWith('Error fetching project list:', expect.any(Error));
  });

  it('asks the project store only for non-administrators, with the uid', async () => {
    const lookup = vi.fn(noProjects);
    await computeMenuPermissions({ accessId: -100, uid: 'boss', access: {} }, lookup);
    expect(lookup).not.toHaveBeenCalled();
    await computeMenuPermissions({ accessId: 2, uid: 'u-9', access: { power: {} } }, lookup);
    expect(lookup).toHaveBeenCalledWith('u-9');
  });
});

describe('rightsMask', () => {
  it.each([
    [undefined, 0],
    [[], 0],
    [['read'], 1],
    [['modify', 'add'], 6],
    [['read', 'read', 'export'], 1],
    [['del', 'add', 'modify', 'read'], 15],
  ])('%j gives %i', (list, mask) => {
    expect(rightsMask(list)).toBe(mask);
  });

  it('refuses a value that is not a list', () => {
    expect(() => rightsMask('read')).toThrow(TypeError);
  });
});

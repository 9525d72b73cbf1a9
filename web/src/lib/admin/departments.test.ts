// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  blocksAtFullName,
  departmentBody,
  departmentNameError,
  emptyForm,
  formForEdit,
  sortDepartmentTree,
  staffOptions,
  type DepartmentNode
} from './departments';

const node = (id: number, children?: DepartmentNode[]): DepartmentNode => ({ id, name: 'd' + id, ...(children && { children }) });

describe('sortDepartmentTree', () => {
  it('sorts each level by id; top-level leaves get null, deeper leaves an empty list', () => {
    const tree = sortDepartmentTree([node(3), node(1, [node(9), node(4)]), node(2, [])])!;
    expect(tree.map((d) => d.id)).toEqual([1, 2, 3]);
    expect(tree[0].children!.map((d) => d.id)).toEqual([4, 9]);
    expect(tree[0].children!.map((d) => d.children)).toEqual([[], []]);
    expect(tree[1].children).toEqual([]);
    expect(tree[2].children).toBeNull();
  });

  it('returns an absent or empty list unchanged', () => {
    expect(sortDepartmentTree(undefined)).toBeUndefined();
    const empty: DepartmentNode[] = [];
    expect(sortDepartmentTree(empty)).toBe(empty);
  });
});

describe('department form', () => {
  it.each([
    ['', '请输入部门名称'],
    ['一二三四五六七八九十', ''],
    ['一二三四五六七八九十一', '部门名称不能超过10个字符'],
    ['a', '']
  ])('name %j gives %j', (name, expected) => {
    expect(departmentNameError(name)).toBe(expected);
  });

  it.each([
    ['一二三四五六七八九', 'a', false],
    ['一二三四五六七八九十', 'a', true],
    ['一二三四五六七八九十', 'Backspace', false],
    ['一二三四五六七八九十', 'ArrowLeft', false]
  ])('a key press on %j with %s is blocked: %s', (name, key, blocked) => {
    expect(blocksAtFullName(name, key)).toBe(blocked);
  });

  it('offers only enabled staff, labelled by nickname', () => {
    expect(staffOptions([{ uid: 1, nickname: 'a', status: 1 }, { uid: 2, nickname: 'b', status: -1 }, { uid: 3, nickname: 'c', status: 0 }]).map((o) => [o.label, o.value])).toEqual([
      ['a', 1],
      ['c', 3]
    ]);
  });

  it('takes the head out of the members when editing', () => {
    const row: DepartmentNode = { id: 5, name: 'x', did: 2, parent: 1, note: 'n', users: [{ uid: 2, nickname: 'h' }, { uid: 3, nickname: 'm' }] };
    expect(formForEdit(row).members.map((m) => m.value)).toEqual([3]);
  });

  it('sends parent and id by mode', () => {
    const row: DepartmentNode = { id: 5, name: 'x', did: '', parent: 1, note: '', users: [] };
    expect(departmentBody({ ...emptyForm(), name: 'a' }, 'add', null)).toEqual({ name: 'a', did: null, parent: 0, userIds: [], note: '', id: '' });
    expect(departmentBody({ ...emptyForm(), name: 'a' }, 'add', row)).toEqual({ name: 'a', did: null, parent: 5, userIds: [], note: '', id: '' });
    expect(departmentBody(formForEdit(row), 'edit', row)).toEqual({ name: 'x', did: '', parent: 1, userIds: [], note: '', id: 5 });
  });
});

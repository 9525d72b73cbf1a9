// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { initialGroupForm, PERMISSION_MODULES, toggleRight } from './permissions';

describe('permission group form', () => {
  it('starts an added group with every module empty', () => {
    expect(initialGroupForm(null)).toEqual({ name: '', access: Object.fromEntries(PERMISSION_MODULES.map((m) => [m, []])) });
  });

  it('starts an edited group from a copy of its rights, keeping keys the editor does not offer', () => {
    const group = { id: 1, name: 'g', access: { 花名册: ['del', 'read'], 权限组: ['read'] } };
    const form = initialGroupForm(group);
    expect(form).toEqual({ name: 'g', access: { 花名册: ['del', 'read'], 权限组: ['read'] } });
    form.access.花名册.push('add');
    expect(group.access.花名册).toEqual(['del', 'read']);
  });

  it('opens a group without rights as an empty form', () => {
    expect(initialGroupForm({ id: 2, name: 'x' }).name).toBe('');
  });

  it.each([
    [[], 'del', true, ['del']],
    [['del'], 'read', true, ['read', 'del']],
    [['del', 'read'], 'add', true, ['read', 'add', 'del']],
    [['read', 'add', 'del'], 'add', false, ['read', 'del']],
    [undefined, 'modify', true, ['modify']]
  ])('%j with %s set to %s gives %j', (list, right, on, expected) => {
    expect(toggleRight(list, right, on)).toEqual(expected);
  });
});

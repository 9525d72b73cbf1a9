/** Departments as the business API lists them, and the rules of their form. */
import type { OptionRecord } from '$lib/frame/ui/options';

export interface DepartmentNode {
  id: number;
  name: string;
  did?: unknown;
  nickname?: string;
  note?: string;
  parent?: number;
  users?: { uid: unknown; nickname: string }[];
  children?: DepartmentNode[] | null;
  [key: string]: unknown;
}

export type DepartmentOperation = { type: 'add' | 'edit' | 'remove'; item: DepartmentNode };

export interface StaffOption extends OptionRecord {
  uid: unknown;
  nickname: string;
  status?: number;
}

export const DEPARTMENT_NAME_MAX = 10;
export const DEPARTMENT_NAME_TOO_LONG = '部门名称不能超过10个字符';

/**
 * Sorts by id at every level, in place. Leaves end with `children` set to the
 * leaf value: null at the top level, an empty list below it.
 */
export function sortDepartmentTree<T extends DepartmentNode>(list: T[] | null | undefined, leaf: [] | null = null): T[] | null | undefined {
  if (!list || list.length === 0) return list;
  list.sort((a, b) => Number(a.id) - Number(b.id));
  for (const node of list) {
    if (Array.isArray(node.children)) sortDepartmentTree(node.children as T[], []);
    else node.children = leaf === null ? null : [];
  }
  return list;
}

/** Enabled roster entries as picker options. */
export function staffOptions(list: unknown): StaffOption[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((member) => member && member.status !== -1)
    .map((member) => ({ ...member, label: member.nickname, value: member.uid }));
}

/** The text to show for a refused name, or '' when the name may be saved. */
export function departmentNameError(name: string): string {
  if (!name) return '请输入部门名称';
  if (name.length > DEPARTMENT_NAME_MAX) return DEPARTMENT_NAME_TOO_LONG;
  return '';
}

/** Editing keys stay allowed once the name is full. */
export function blocksAtFullName(name: string, key: string): boolean {
  return name.length >= DEPARTMENT_NAME_MAX && !['Backspace', 'Delete', 'ArrowLeft', 'ArrowRight'].includes(key);
}

export function hasHead(did: unknown): boolean {
  return did !== null && did !== undefined && did !== 0 && did !== '';
}

export interface DepartmentForm {
  name: string;
  did: unknown;
  parent: unknown;
  members: OptionRecord[];
  note: string;
  id: unknown;
}

export function formForEdit(row: DepartmentNode): DepartmentForm {
  const members = (row.users ?? []).map((user) => ({ ...user, label: user.nickname, value: user.uid }));
  return {
    name: row.name ?? '',
    did: row.did ?? null,
    parent: row.parent,
    members: hasHead(row.did) ? members.filter((m) => m.value !== row.did) : members,
    note: row.note ?? '',
    id: row.id
  };
}

export function emptyForm(): DepartmentForm {
  return { name: '', did: null, parent: null, members: [], note: '', id: '' };
}

/** The save body, keys in the order the business API is sent them. */
export function departmentBody(form: DepartmentForm, mode: 'add' | 'edit', row: DepartmentNode | null) {
  return {
    name: form.name,
    did: form.did,
    parent: mode === 'edit' ? row?.parent : row ? row.id : 0,
    userIds: form.members.map((m) => m.value),
    note: form.note,
    id: mode === 'edit' ? row?.id : ''
  };
}

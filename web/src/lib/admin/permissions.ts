/** Permission groups: named rights per module, as the group editor offers them. */

export const PERMISSION_MODULES = ['花名册', '部门管理', '电子签章', '合同模板', '项目管理'] as const;

export const RIGHTS = [
  { key: 'read', label: '查看' },
  { key: 'modify', label: '编辑' },
  { key: 'add', label: '添加' },
  { key: 'del', label: '删除' }
] as const;

export type Access = Record<string, string[]>;

export interface PermissionGroup {
  id: unknown;
  name?: string;
  access?: Access | null;
  [key: string]: unknown;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The editor's starting name and rights: the group's own, or an empty form. */
export function initialGroupForm(group: PermissionGroup | null | undefined): { name: string; access: Access } {
  if (group && isRecord(group.access)) {
    return { name: group.name ?? '', access: structuredClone(group.access) as Access };
  }
  return { name: '', access: Object.fromEntries(PERMISSION_MODULES.map((m) => [m, [] as string[]])) };
}

/** The module's list after one tick changed: the ticked rights in the editor's order. */
export function toggleRight(list: readonly string[] | undefined, right: string, on: boolean): string[] {
  const ticked = new Set(list ?? []);
  if (on) ticked.add(right);
  else ticked.delete(right);
  return RIGHTS.map((r) => r.key).filter((key) => ticked.has(key));
}

export function groupOptions(groups: readonly PermissionGroup[]) {
  return groups.map((group) => ({ ...group, label: String(group.name ?? ''), value: group.id }));
}

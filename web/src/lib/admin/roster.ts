/** The staff roster: ordering, the texts of a row, and the guards before removing or disabling. */
import { storedLoginRecord } from '$lib/frame/stores';
import { sameUser } from '$lib/frame/userId';
import { clipText, isolate, SHOWN_TEXT_MAX } from '$lib/frame/ui/userText';

export const SUPER_ADMIN_ACCESS_ID = -100;

export interface StaffMember {
  uid: unknown;
  nickname?: string;
  phone?: string;
  position?: string;
  department?: string;
  departmentId?: unknown;
  manager?: { name?: string }[];
  accessId?: unknown;
  access?: string;
  face?: string;
  status?: number;
  lastIp?: string;
  createdAt?: number;
  [key: string]: unknown;
}

export type StaffOperation = 'edit' | 'remove' | 'disable';

/** Newest first. */
export function sortByCreatedAt<T extends StaffMember>(list: T[]): T[] {
  return list.sort((a, b) => Number(b.createdAt) - Number(a.createdAt));
}

/** Each member's `access` becomes the name of its group, or is dropped when no group has its id. */
export function withGroupNames<T extends StaffMember>(list: readonly T[], groups: readonly { id: unknown; name?: unknown }[]): T[] {
  return list.map((member) => {
    const group = groups.find((g) => g.id === member.accessId);
    const { access: _old, ...rest } = member;
    return (group ? { ...rest, access: String(group.name ?? '') } : rest) as T;
  });
}

export function departmentText(member: StaffMember): string {
  const managers = Array.isArray(member.manager) ? member.manager : [];
  if (managers.length === 0) return member.department ?? '';
  const names = [member.department, ...managers.map((m) => m?.name)].filter((n): n is string => typeof n === 'string' && n !== '');
  return [...new Set(names)].join(', ');
}

/** The first `max` characters and "..." when longer. */
export function shorten(text: string | undefined, max: number): string {
  const value = text ?? '';
  return value.length > max ? value.slice(0, max) + '...' : value;
}

export interface GuardSources {
  /** The persisted login state's text (local storage). */
  loginState(): string | null;
  projectsOf(uid: unknown): Promise<Record<string, unknown>[]>;
}

export const browserGuardSources = (projectsOf: GuardSources['projectsOf']): GuardSources => ({
  loginState: storedLoginRecord,
  projectsOf
});

/**
 * Why removing ("删除") or disabling ("禁用") this member is refused, or '' when
 * it may go on. An unreadable login state throws, like any failure of the operation.
 */
export async function guardRefusal(member: StaffMember, word: '删除' | '禁用', sources: GuardSources): Promise<string> {
  const state = JSON.parse(sources.loginState() ?? 'null');
  const ownUid = state.userInfo.uid;
  if (sameUser(ownUid, member.uid)) return '不能' + word + '自己的账号';
  if (member.accessId === SUPER_ADMIN_ACCESS_ID) return '不能' + word + '超级管理员账号';
  let projects: Record<string, unknown>[] = [];
  try {
    projects = (await sources.projectsOf(member.uid)) ?? [];
  } catch (error) {
    console.error('Error fetching project list:', error);
  }
  if (projects.length > 0) {
    return '该员工存在项目"' + projects.map((p) => isolate(clipText(p.name, SHOWN_TEXT_MAX))).join('、') + '"，无法' + word;
  }
  return '';
}

/**
 * What a user may see and write: the menu rights masks kept at login (one mask
 * per menu id, read 1, modify 2, add 4, delete 8) and the roles a project names
 * (creator, the two leaders, technicians, reviewers, approvers). Pages ask these
 * rules before they offer a write, and the write checks in `menuRightsGate` ask
 * them again just before a write leaves the page, so a stale button or a page
 * fault cannot send what the user may not do.
 */

import { namedIn, sameUser, userIdOf } from '$lib/frame/userId';

export interface MenuRef {
  id: number;
}

export type RightsMasks = Readonly<Record<string, number | string | undefined>>;

export const READ = 1;
export const MODIFY = 2;
export const ADD = 4;
export const DEL = 8;

export const MENU_SUBJECT = 1;
export const MENU_PROJECTS = 2;
export const MENU_DEPARTMENTS = 3;
export const MENU_PERMISSIONS = 4;
export const MENU_ROSTER = 5;
export const MENU_SIGNATURE = 6;
export const MENU_TEMPLATES = 7;

/** The mask of a menu; anything that is not a whole number from 1 to 15 grants nothing. */
export function maskOf(rights: RightsMasks | null | undefined, id: number): number {
  const mask = Number(rights?.[String(id)] ?? 0);
  return Number.isInteger(mask) && mask > 0 && mask <= 15 ? mask : 0;
}

export function hasRight(rights: RightsMasks | null | undefined, id: number, bit: number): boolean {
  return (maskOf(rights, id) & bit) === bit;
}

/** A menu entry shows, and its module opens, only with a mask above 0. */
export function permitted(rights: RightsMasks | null | undefined, id: number): boolean {
  return maskOf(rights, id) > 0;
}

export function visibleEntries<T extends MenuRef>(items: readonly T[], rights: RightsMasks | null | undefined): T[] {
  return items.filter((item) => permitted(rights, item.id));
}

export interface PrefetchPlan<T> {
  /** Fetched as soon as the shell mounts. */
  now: T | undefined;
  /** Fetched two seconds later. */
  later: T[];
}

/**
 * The first permitted entry other than the current one right away, then up to two
 * more in table order, so switching entries usually needs no download.
 */
export function prefetchPlan<T extends MenuRef>(
  items: readonly T[],
  rights: RightsMasks | null | undefined,
  currentId: number,
): PrefetchPlan<T> {
  const candidates = items.filter((item) => item.id !== currentId && permitted(rights, item.id));
  return { now: candidates[0], later: candidates.slice(1, 3) };
}

/**
 * The entry the shell opens: the remembered one while the user may open it,
 * else the first the user may open; none when the user may open none.
 */
export function openingEntry<T extends MenuRef>(
  items: readonly T[],
  rights: RightsMasks | null | undefined,
  rememberedId: unknown,
): T | undefined {
  const remembered = items.find((item) => item.id === Number(rememberedId));
  if (remembered && permitted(rights, remembered.id)) return remembered;
  return visibleEntries(items, rights)[0];
}

// User ids are compared only through the page's one comparison (`sameUser`, `namedIn`).

// ---- project roles

export interface ProjectRoles {
  /** The project's last saver (its creator until someone edits it). */
  uid?: unknown;
  plUid?: unknown;
  tlUid?: unknown;
  jUid?: unknown;
  sUid?: unknown;
  dUid?: unknown;
  [key: string]: unknown;
}

type Project = ProjectRoles | null | undefined;

/** The project leader or the technical leader. */
export const isProjectLeader = (project: Project, uid: unknown): boolean =>
  !!project && (sameUser(project.plUid, uid) || sameUser(project.tlUid, uid));

export const isTechnician = (project: Project, uid: unknown): boolean => !!project && namedIn(project.jUid, uid);
export const isReviewer = (project: Project, uid: unknown): boolean => !!project && namedIn(project.sUid, uid);
export const isApprover = (project: Project, uid: unknown): boolean => !!project && namedIn(project.dUid, uid);

/** Named by the project at all: its saver or any of its roles. */
export const namedInProject = (project: Project, uid: unknown): boolean =>
  !!project &&
  (sameUser(project.uid, uid) ||
    isProjectLeader(project, uid) ||
    isTechnician(project, uid) ||
    isReviewer(project, uid) ||
    isApprover(project, uid));

/** A user's role for one parcel: 4 leader, 1 approver, 0 reviewer, 3 the parcel's technician, 2 anyone else. */
export type ParcelRole = 0 | 1 | 2 | 3 | 4;

export function parcelPermission(project: Project, uid: unknown, parcelJUid: unknown): ParcelRole {
  if (isProjectLeader(project, uid)) return 4;
  if (isApprover(project, uid)) return 1;
  if (isReviewer(project, uid)) return 0;
  if (sameUser(parcelJUid, uid)) return 3;
  return 2;
}

/** The leaders and the technicians add parcels. */
export const mayAddParcel = (project: Project, uid: unknown): boolean =>
  isProjectLeader(project, uid) || isTechnician(project, uid);

/** The parcel's technician and the leaders change, and delete, a parcel and its right holders, certificates, agreements and files. */
export const mayWriteParcel = (permission: number): boolean => permission === 3 || permission === 4;

/** In the list a parcel is edited only while new or rejected. */
export const mayEditInList = (permission: number, state: number): boolean =>
  mayWriteParcel(permission) && (state === 0 || state === 3 || state === 5);

/** Leaders only pass. */
export const mayReject = (project: Project, uid: unknown): boolean => !isProjectLeader(project, uid);

/** The review button of a parcel's read view, or null when the user has none for it. */
export function reviewButton(permission: number, state: number): string | null {
  if (permission === 4 && state === 0) return '一级审核';
  if (permission === 0 && state === 1) return '二级审核';
  if (permission === 1 && state === 2) return '三级审核';
  return null;
}

export type Verdict = 'pass' | 'reject';

/**
 * The step a verdict makes on a parcel: [from, to], or null when the user has
 * no such step. Approvers step every ticked parcel in state 2.
 */
export function reviewStep(permission: number, state: number, verdict: Verdict, approver: boolean): [number, number] | null {
  if (approver) return state === 2 ? [2, verdict === 'pass' ? 4 : 5] : null;
  if (permission === 0 && state === 1) return [1, verdict === 'pass' ? 2 : 3];
  if (permission === 4 && state === 0 && verdict === 'pass') return [0, 1];
  return null;
}

/** Whether the user may move a parcel's review state from `from` to `to`. */
export function mayChangeState(project: Project, uid: unknown, permission: number, from: number, to: number): boolean {
  if (from === 2 && (to === 4 || to === 5)) return isApprover(project, uid);
  if (from === 1 && (to === 2 || to === 3)) return permission === 0;
  if (from === 0 && to === 1) return permission === 4;
  // Whoever may change a parcel sets its verdict back to 待审核 when changing it (a rejected
  // parcel saved again, a passed one whose content changed): that only ever asks for more review.
  if (to === 0 && from !== 0) return mayWriteParcel(permission);
  return false;
}

// ---- refusals

/** What a refused write tells the user. */
export const refusal = (action: string): string => `没有${action}的权限`;

export const MSG_NO_PAGE = '没有访问该页面的权限，已返回主页';
export const MSG_NO_PROJECT = '没有访问该项目的权限，已返回主页';
export const MSG_LOGIN_FIRST = '请先登录';
export const MSG_PROJECT_GONE = '未找到该记录所属的项目，无法保存';
export const MSG_PARCEL_GONE = '未找到该记录所属的地块，无法保存';

export type WriteOp = 'add' | 'modify' | 'del';
export type RecordOp = 'create' | 'edit' | 'remove';
const BITS: Record<WriteOp, number> = { add: ADD, modify: MODIFY, del: DEL };

/** The actions of each menu's writes, as the refusal names them. */
const ACTIONS: Record<number, Record<WriteOp, string>> = {
  [MENU_PROJECTS]: { add: '新建项目', modify: '编辑项目', del: '删除项目' },
  [MENU_DEPARTMENTS]: { add: '添加部门', modify: '编辑部门', del: '删除部门' },
  [MENU_PERMISSIONS]: { add: '添加权限组', modify: '编辑权限组', del: '删除权限组' },
  [MENU_ROSTER]: { add: '添加员工', modify: '编辑员工', del: '移除员工' },
  [MENU_SIGNATURE]: { add: '添加电子签章', modify: '编辑电子签章', del: '删除电子签章' },
  [MENU_TEMPLATES]: { add: '新建合同模板', modify: '编辑合同模板', del: '删除合同模板' },
};

/** Whether the menu's mask holds the write's bit. */
export const mayWrite = (rights: RightsMasks | null | undefined, menu: number, op: WriteOp): boolean =>
  hasRight(rights, menu, BITS[op]);

/** Which writes of a menu module the user may make, for a module to offer only those. */
export interface ModuleRights {
  add: boolean;
  modify: boolean;
  del: boolean;
}

export const moduleRights = (rights: RightsMasks | null | undefined, menu: number): ModuleRights => ({
  add: mayWrite(rights, menu, 'add'),
  modify: mayWrite(rights, menu, 'modify'),
  del: mayWrite(rights, menu, 'del'),
});

/** The refusal of a menu write, or null when the mask allows it. */
export function menuWriteRefusal(
  rights: RightsMasks | null | undefined,
  menu: number,
  op: WriteOp,
  action: string = ACTIONS[menu]?.[op] ?? '此操作',
): string | null {
  return mayWrite(rights, menu, op) ? null : refusal(action);
}

const RECORD_OPS: Record<RecordOp, WriteOp> = { create: 'add', edit: 'modify', remove: 'del' };

/** The refusal of a write to the project store, or null: projects are the project module's records. */
export const projectWriteRefusal = (rights: RightsMasks | null | undefined, op: RecordOp): string | null =>
  menuWriteRefusal(rights, MENU_PROJECTS, RECORD_OPS[op]);

/** Business-API paths whose writes belong to a menu module. */
const MODULE_PATHS: ReadonlyArray<readonly [string, number]> = [
  ['/company/user', MENU_ROSTER],
  ['/company/access', MENU_PERMISSIONS],
  ['/company/department', MENU_DEPARTMENTS],
];

const OPS: Record<string, WriteOp | undefined> = { post: 'add', put: 'modify', patch: 'modify', delete: 'del' };

/**
 * The refusal of a business-API request, or null when it is a read, a write of
 * no menu module (login, registration, the user's own profile), or allowed.
 */
export function apiWriteRefusal(
  rights: RightsMasks | null | undefined,
  method: string | undefined,
  url: string | undefined,
  body?: unknown,
): string | null {
  const op = OPS[(method ?? 'get').toLowerCase()];
  if (!op) return null;
  const path = pathOf(url ?? '');
  const module = MODULE_PATHS.find(([prefix]) => path === prefix || path.startsWith(prefix + '/'));
  if (!module) return null;
  const [, menu] = module;
  const switching = menu === MENU_ROSTER && op === 'modify' && isStatusSwitch(body);
  return menuWriteRefusal(rights, menu, op, switching ? '启用或禁用员工' : undefined);
}

function pathOf(url: string): string {
  let path = url;
  try {
    // An absolute address is reduced to its path; a relative one is taken as it is.
    if (/^[a-z][a-z0-9+.-]*:/i.test(url)) path = new URL(url).pathname;
  } catch {
    // not an address: compared as given
  }
  path = path.split(/[?#]/)[0];
  return path.length > 1 ? path.replace(/\/+$/, '') : path;
}

function isStatusSwitch(body: unknown): boolean {
  let value = body;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return false;
    }
  }
  return !!value && typeof value === 'object' && 'status' in value && !('phone' in value);
}

// ---- tenure record writes

export interface TenureWrite {
  /** The record kind: "parcel", "righter", "lqz", "bdcqz" or "protocol". */
  kind: string;
  op: RecordOp;
  /** What is about to be written. */
  record: Record<string, unknown>;
  /** The stored version of an edited or removed record, null when there is none. */
  stored: Record<string, unknown> | null;
  /** The parcel the record belongs to (for a parcel: its stored version), null when there is none. */
  parcel: Record<string, unknown> | null;
  /** The project the record belongs to, null when it cannot be read. */
  project: ProjectRoles | null;
}

const stateOf = (doc: Record<string, unknown> | null): number => {
  const state = Number(doc?.examineState ?? 0);
  return Number.isInteger(state) ? state : 0;
};

// What a review writes besides the state; any other change is an edit.
const REVIEW_KEYS = new Set(['examineState', 'rejectReason', 'updatedAt', '_rev']);

function onlyReviewChanges(stored: Record<string, unknown>, record: Record<string, unknown>): boolean {
  const keys = new Set([...Object.keys(stored), ...Object.keys(record)]);
  for (const key of keys) {
    if (REVIEW_KEYS.has(key)) continue;
    if (JSON.stringify(stored[key]) !== JSON.stringify(record[key])) return false;
  }
  return true;
}

/** Deleting a project deletes its records too: whoever may delete projects may remove any of them. */
export const removesWithProject = (rights: RightsMasks | null | undefined, op: RecordOp): boolean =>
  op === 'remove' && hasRight(rights, MENU_PROJECTS, DEL);

/** The refusal of a write to a tenure store, or null when the user's project role allows it. */
export function tenureWriteRefusal(rights: RightsMasks | null | undefined, uid: unknown, write: TenureWrite): string | null {
  const { kind, op, record, stored, parcel, project } = write;
  if (removesWithProject(rights, op)) return null;
  if (!project) return MSG_PROJECT_GONE;
  if (kind === 'parcel') {
    if (op === 'create') return mayAddParcel(project, uid) ? null : refusal('增加地块');
    if (!stored) return MSG_PARCEL_GONE;
    const permission = parcelPermission(project, uid, stored.jUid);
    if (op === 'remove') return mayWriteParcel(permission) ? null : refusal('删除该地块');
    const from = stateOf(stored);
    const to = stateOf(record);
    if (from === to) return mayWriteParcel(permission) ? null : refusal('修改该地块');
    if (to === 0) return mayChangeState(project, uid, permission, from, to) ? null : refusal('修改该地块');
    return mayChangeState(project, uid, permission, from, to) && onlyReviewChanges(stored, record) ? null : refusal('审核该地块');
  }
  if (!parcel) return MSG_PARCEL_GONE;
  return mayWriteParcel(parcelPermission(project, uid, parcel.jUid)) ? null : refusal('修改该地块的权属信息');
}

// ---- pages

export interface Session {
  userInfo: Record<string, unknown> | null | undefined;
  rights: RightsMasks | null | undefined;
}

export const signedIn = (session: Session): boolean => userIdOf(session.userInfo?.uid) !== null;

const SUPER_ADMIN_ACCESS_ID = -100;

/** The super administrator or a company administrator. */
export const isAdministrator = (userInfo: Record<string, unknown> | null | undefined): boolean =>
  !!userInfo && (Number(userInfo.accessId) === SUPER_ADMIN_ACCESS_ID || userInfo.position === '企业管理员');

export interface PageRefusal {
  /** Where the user is sent. */
  to: string;
  message: string;
}

/**
 * The menu each page of a menu module needs; the main shell needs a signed-in
 * user. The developers' diagnostic pages, which no control links to, and the
 * login and registration pages need neither.
 */
const PAGE_MENUS: Record<string, number | null> = {
  '/main': null,
  '/subject-info': MENU_SUBJECT,
  '/project/list': MENU_PROJECTS,
  '/project/home': MENU_PROJECTS,
};

/** Why a page may not be shown and where the user goes instead, or null. */
export function pageRefusal(path: string, session: Session): PageRefusal | null {
  const menu = PAGE_MENUS[path];
  if (menu === undefined) return null;
  if (!signedIn(session)) return { to: '/', message: MSG_LOGIN_FIRST };
  if (menu !== null && !permitted(session.rights, menu)) return { to: '/main', message: MSG_NO_PAGE };
  return null;
}

/**
 * Why a project's home may not be shown, or null: the user needs the project
 * module and a role in the project; administrators see every project.
 */
export function projectHomeRefusal(project: Project, session: Session): PageRefusal | null {
  const page = pageRefusal('/project/home', session);
  if (page) return page;
  const uid = session.userInfo?.uid;
  if (namedInProject(project, uid) || isAdministrator(session.userInfo)) return null;
  return { to: '/main', message: MSG_NO_PROJECT };
}

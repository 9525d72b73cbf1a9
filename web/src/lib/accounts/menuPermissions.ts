/**
 * Menu rights computed once per login from the login reply. The main shell shows
 * an entry only when its mask is above 0; the project list reads the bits of "2".
 */

export const RIGHT_BITS: Readonly<Record<string, number>> = { read: 1, modify: 2, add: 4, del: 8 };
export const ALL_RIGHTS = 15;

export type MenuId = '1' | '2' | '3' | '4' | '5' | '6' | '7';
export type UserPermissions = Record<MenuId, number>;

/** Menu ids whose mask comes from a module list in `access.power` (menu "1" is always all rights). */
export const MENU_MODULE_KEYS: ReadonlyArray<readonly [MenuId, string]> = [
  ['2', '项目管理'],
  ['3', '部门管理'],
  ['4', '权限组'],
  ['5', '花名册'],
  ['6', '电子签章'],
  ['7', '合同模板'],
];

const SUPER_ADMIN_ACCESS_ID = -100;
const COMPANY_ADMIN_POSITION = '企业管理员';

export interface LoginRights {
  position?: unknown;
  accessId?: unknown;
  uid?: unknown;
  access?: { power?: Record<string, unknown> } | null;
  [key: string]: unknown;
}

/** Looks up the local projects that name the user in any role, whichever form (number or text) their ids are in. */
export type ProjectsByUid = (uid: unknown) => Promise<unknown>;

export function allMenus(mask: number): UserPermissions {
  return { '1': mask, '2': mask, '3': mask, '4': mask, '5': mask, '6': mask, '7': mask };
}

/**
 * OR of the bits of a right list. An absent or empty value grants nothing; a value
 * that is there but is not a list is a malformed reply and must fail the whole
 * computation rather than be guessed at.
 */
export function rightsMask(list: unknown): number {
  if (!list) return 0;
  if (!Array.isArray(list)) throw new TypeError(`right list is not a list: ${JSON.stringify(list)}`);
  let mask = 0;
  for (const key of list) mask |= RIGHT_BITS[key as string] ?? 0;
  return mask;
}

export function isAdministrator(reply: LoginRights): boolean {
  return reply.accessId === SUPER_ADMIN_ACCESS_ID || reply.position === COMPANY_ADMIN_POSITION;
}

async function isInvolvedInProject(uid: unknown, lookup: ProjectsByUid): Promise<boolean> {
  let projects: unknown;
  try {
    projects = await lookup(uid);
  } catch (error) {
    console.error('Error fetching project list:', error);
    projects = [];
  }
  return Array.isArray(projects) && projects.length > 0;
}

async function defaultLookup(uid: unknown): Promise<unknown> {
  const { ProjectDAO } = await import('$lib/frame/db/ProjectDAO');
  return ProjectDAO.getProjectByUid(uid);
}

/** Never rejects: any malformed reply yields no rights at all. */
export async function computeMenuPermissions(
  reply: LoginRights,
  lookup: ProjectsByUid = defaultLookup,
): Promise<UserPermissions> {
  try {
    const admin = isAdministrator(reply);
    // `access` is required for everyone, administrators included.
    const access = reply.access;
    if (access === undefined || access === null) throw new TypeError('login reply has no access');
    if (admin) return allMenus(ALL_RIGHTS);

    const involved = await isInvolvedInProject(reply.uid, lookup);
    const power = access.power as Record<string, unknown>;
    const result = allMenus(0);
    result['1'] = ALL_RIGHTS;
    for (const [menu, moduleKey] of MENU_MODULE_KEYS) {
      // Being named in a project opens the project module to read it; what the user may
      // write there comes from the group's rights (projects) and the project's roles (parcels).
      const mask = rightsMask(power[moduleKey]);
      result[menu] = menu === '2' && involved ? mask | RIGHT_BITS.read : mask;
    }
    return result;
  } catch (error) {
    console.error('权限分配过程出错:', error);
    return allMenus(0);
  }
}

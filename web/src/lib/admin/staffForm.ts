/** The staff drawer's form: filling it, its rules, the department search and the avatar presets. */
import { PHONE_PATTERN } from '$lib/frame/api/validators';
import type { DepartmentNode } from './departments';
import { SUPER_ADMIN_ACCESS_ID, type StaffMember } from './roster';

export const NAME_PATTERN = /^[\u4e00-\u9fa5\u00b7]{1,20}$/;

export interface StaffForm {
  phone: string;
  name: string;
  position: string;
  departmentId: unknown;
  accessId: unknown;
  face: string;
}

export const FACE_PRESETS: readonly string[] = Array.from({ length: 130 }, (_, i) => `/face/${i + 1}.png`);

export function formFromMember(member: StaffMember | null | undefined): StaffForm {
  const m = member && Object.keys(member).length > 0 ? member : null;
  return {
    phone: m ? String(m.phone ?? '') : '',
    name: m ? String(m.nickname ?? '') : '',
    position: m ? String(m.position ?? '') : '',
    departmentId: m ? (m.departmentId ?? '') : '',
    accessId: m ? (m.accessId ?? '') : '',
    face: m ? String(m.face ?? '') : ''
  };
}

/** Your own record and the super administrator's are shown, not edited. */
export function isReadOnly(member: StaffMember | null | undefined, loginPhone: unknown): boolean {
  if (!member || Object.keys(member).length === 0) return false;
  // Loose on purpose: a phone kept as a number equals its text.
  // eslint-disable-next-line eqeqeq
  const own = loginPhone !== undefined && loginPhone !== null && loginPhone !== '' && loginPhone == member.phone;
  return own || member.accessId === SUPER_ADMIN_ACCESS_ID;
}

/** The first refusal of the form, or '' when it may be sent. */
export function staffFormError(form: Pick<StaffForm, 'phone' | 'name'>): string {
  if (!form.phone) return '请输入手机号';
  if (!PHONE_PATTERN.test(form.phone)) return '请输入正确的手机号';
  if (!form.name) return '请输入姓名';
  if (!NAME_PATTERN.test(form.name)) return '姓名格式不对，请重新输入';
  return '';
}

/** Every node whose name holds the text, parents before their descendants; empty text gives the tree. */
export function searchDepartments<T extends DepartmentNode>(tree: readonly T[], text: string): T[] {
  if (!text) return [...tree];
  const found: T[] = [];
  const walk = (nodes: readonly T[] | null | undefined) => {
    for (const node of nodes ?? []) {
      if (String(node.name ?? '').includes(text)) found.push(node);
      walk(node.children as T[] | null | undefined);
    }
  };
  walk(tree);
  return found;
}

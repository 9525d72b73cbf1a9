// Company records and the staff, departments, permission groups and seals of
// each company, with the checks a real back end would make before a write.
import { HttpError } from '../lib/http.mjs';
import { ADMIN_POSITION, seedState, SUPER_ADMIN_ACCESS_ID } from './seed.mjs';

export const PHONE_PATTERN = /^1[3-9]\d{9}$/;
const RIGHTS = new Set(['read', 'modify', 'add', 'del']);
const FACE_PATTERN = /^\/face\/([1-9]\d{0,2})\.png$/;
// Groups name a handful of modules; the service keeps keys it does not know,
// within reason.
const MAX_MODULES = 50;

// A group's rights: module name -> list of right keys.
export function isValidAccess(access) {
  return (
    access !== null &&
    typeof access === 'object' &&
    !Array.isArray(access) &&
    Object.keys(access).length <= MAX_MODULES &&
    Object.entries(access).every(([module, rights]) => module.length <= 50 && Array.isArray(rights) && rights.every((r) => RIGHTS.has(r)))
  );
}

export const refuse = (msg, status = 400) => new HttpError(status, { code: 0, msg, error: msg });

const RIGHT_LABELS = { read: '查看', modify: '编辑', add: '添加', del: '删除' };

// As the login's menu rights count them: the super administrator's group or
// the administrator's position gives every right.
export function isAdministrator(user) {
  return user.accessId === SUPER_ADMIN_ACCESS_ID || user.position === ADMIN_POSITION;
}

// Ids come back from selects and query strings as numbers or texts; empty
// values mean "none".
export function toId(value) {
  if (value === undefined || value === null || value === '') return '';
  const n = Number(value);
  return Number.isInteger(n) ? n : String(value);
}

export function text(value, max = 500) {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string' && typeof value !== 'number') throw refuse('字段格式不正确');
  const s = String(value).trim();
  if (s.length > max) throw refuse('字段过长');
  return s;
}

export class CompanyStore {
  // `saved`: the records of an earlier run; the seed when absent.
  constructor(saved) {
    const { companies, groups, departments, staff, seals, nextId } = saved ?? seedState();
    Object.assign(this, { companies, groups, departments, staff, seals, nextId });
  }

  newId() {
    return this.nextId++;
  }

  company(cid) {
    return this.companies.find((c) => c.cid === cid);
  }

  userById(uid) {
    const id = toId(uid);
    return this.staff.find((u) => u.uid === id);
  }

  userByPhone(phone) {
    return this.staff.find((u) => u.phone === String(phone));
  }

  departmentsOf(cid) {
    return this.departments.filter((d) => d.cid === cid);
  }

  groupsOf(cid) {
    return this.groups.filter((g) => g.cid === cid);
  }

  // --- staff -------------------------------------------------------------

  staffRecord(u) {
    const dept = this.departments.find((d) => d.id === u.departmentId && d.cid === u.cid);
    return {
      uid: u.uid,
      nickname: u.nickname,
      phone: u.phone,
      position: u.position,
      department: dept ? dept.name : '',
      departmentId: u.departmentId,
      manager: [],
      accessId: u.accessId,
      face: u.face,
      status: u.status,
      lastIp: u.lastIp,
      createdAt: u.createdAt,
    };
  }

  staffList(cid, { withoutDepartment = false } = {}) {
    return this.staff
      .filter((u) => u.cid === cid && (!withoutDepartment || u.departmentId === ''))
      .map((u) => this.staffRecord(u));
  }

  #checkStaffForm(cid, body, existing) {
    const phone = text(body.phone, 11);
    if (!phone) throw refuse('请输入手机号');
    if (!PHONE_PATTERN.test(phone)) throw refuse('请输入正确的手机号');
    const other = this.userByPhone(phone);
    if (other && other !== existing) throw refuse('该手机号已被使用');
    const nickname = text(body.name, 20);
    if (!nickname) throw refuse('请输入姓名');
    const departmentId = toId(body.departmentId);
    if (departmentId !== '' && !this.departmentsOf(cid).some((d) => d.id === departmentId)) throw refuse('部门不存在');
    const accessId = toId(body.accessId);
    const keepsSuperAdmin = existing?.accessId === SUPER_ADMIN_ACCESS_ID && accessId === SUPER_ADMIN_ACCESS_ID;
    if (accessId !== '' && !keepsSuperAdmin && !this.groupsOf(cid).some((g) => g.id === accessId)) {
      throw refuse('权限组不存在');
    }
    const face = text(body.face, 20);
    const faceMatch = FACE_PATTERN.exec(face);
    if (face && !(faceMatch && Number(faceMatch[1]) <= 130)) throw refuse('头像不存在');
    return { phone, nickname, position: text(body.position, 50), departmentId, accessId, face };
  }

  // The rights of `actor`'s permission group; every right for an administrator.
  requireRight(actor, module, right) {
    if (isAdministrator(actor)) return;
    const group = this.groupsOf(actor.cid).find((g) => g.id === actor.accessId);
    if (group?.access[module]?.includes(right)) return;
    throw refuse(`没有${module}的${RIGHT_LABELS[right]}权限`, 403);
  }

  // Rules on whose record may change and how, beyond the roster right itself:
  // an administrator's record, and the administrator's position, are for
  // administrators only, so that no member can raise their own rights.
  #checkStaffChange(actor, user, fields) {
    if (!isAdministrator(actor) && ((user && isAdministrator(user)) || fields?.position === ADMIN_POSITION)) {
      throw refuse('只有管理员可以设置或修改管理员账号', 403);
    }
  }

  addStaff(cid, actor, body) {
    const fields = this.#checkStaffForm(cid, body, undefined);
    this.#checkStaffChange(actor, undefined, fields);
    const user = { uid: this.newId(), cid, ...fields, status: 1, lastIp: '', createdAt: Date.now(), wechatBound: false };
    this.staff.push(user);
    return user;
  }

  // An edit carries the whole drawer form; enabling and disabling carry only
  // `uid` and `status`.
  updateStaff(cid, actor, body) {
    const user = this.userById(body.uid);
    if (!user || user.cid !== cid) throw refuse('员工不存在', 404);
    if (!('phone' in body) && 'status' in body) {
      const status = Number(body.status);
      if (status !== 1 && status !== -1) throw refuse('状态不正确');
      if (status === -1 && (user.accessId === SUPER_ADMIN_ACCESS_ID || user === actor)) throw refuse('不能禁用该账号');
      this.#checkStaffChange(actor, user);
      user.status = status;
      return user;
    }
    const fields = this.#checkStaffForm(cid, body, user);
    // The drawer sends the unchanged form of a record it shows read-only.
    const changed = Object.keys(fields).filter((key) => fields[key] !== user[key]);
    if (changed.length === 0) return user;
    if (user.accessId === SUPER_ADMIN_ACCESS_ID) throw refuse('不能修改超级管理员账号');
    if (user === actor && (changed.includes('accessId') || changed.includes('position'))) throw refuse('不能修改自己的权限组或职位');
    this.#checkStaffChange(actor, user, fields);
    Object.assign(user, fields);
    return user;
  }

  removeStaff(cid, actor, uid) {
    const user = this.userById(uid);
    if (!user || user.cid !== cid) throw refuse('员工不存在', 404);
    if (user.accessId === SUPER_ADMIN_ACCESS_ID || user === actor) throw refuse('不能移除该账号');
    this.#checkStaffChange(actor, user);
    this.staff.splice(this.staff.indexOf(user), 1);
    for (const d of this.departments) if (d.did === user.uid) d.did = '';
    return user;
  }

  // --- departments ---------------------------------------------------------

  departmentTree(cid) {
    const depts = this.departmentsOf(cid);
    const node = (d) => {
      const head = d.did === '' ? undefined : this.userById(d.did);
      return {
        id: d.id,
        name: d.name,
        did: d.did,
        nickname: head ? head.nickname : '',
        note: d.note,
        parent: d.parent,
        users: this.staff
          .filter((u) => u.cid === cid && u.departmentId === d.id)
          .map((u) => ({ uid: u.uid, nickname: u.nickname })),
        children: depts.filter((c) => c.parent === d.id).map(node),
      };
    };
    return depts.filter((d) => d.parent === 0).map(node);
  }

  #isDescendant(cid, candidateId, ancestorId) {
    for (let d = this.departmentsOf(cid).find((x) => x.id === candidateId); d; ) {
      if (d.id === ancestorId) return true;
      d = this.departmentsOf(cid).find((x) => x.id === d.parent);
    }
    return false;
  }

  saveDepartment(cid, body, editing) {
    const name = text(body.name, 50);
    if (!name) throw refuse('请输入部门名称');
    const parent = toId(body.parent) === '' ? 0 : toId(body.parent);
    if (parent !== 0 && !this.departmentsOf(cid).some((d) => d.id === parent)) throw refuse('上级部门不存在');
    const did = toId(body.did);
    if (did !== '' && this.userById(did)?.cid !== cid) throw refuse('主管不存在');
    const userIds = body.userIds === undefined || body.userIds === null ? [] : body.userIds;
    if (!Array.isArray(userIds)) throw refuse('成员格式不正确');
    const members = userIds.map((id) => this.userById(id));
    if (members.some((u) => !u || u.cid !== cid)) throw refuse('成员不存在');

    let dept;
    if (editing) {
      dept = this.departmentsOf(cid).find((d) => d.id === toId(body.id));
      if (!dept) throw refuse('部门不存在', 404);
      if (parent !== 0 && this.#isDescendant(cid, parent, dept.id)) throw refuse('上级部门不能是自身或下级部门');
      Object.assign(dept, { name, parent, did, note: text(body.note) });
      for (const u of this.staff) if (u.departmentId === dept.id && !members.includes(u)) u.departmentId = '';
    } else {
      dept = { id: this.newId(), cid, name, did, note: text(body.note), parent };
      this.departments.push(dept);
    }
    for (const u of members) u.departmentId = dept.id;
    return dept;
  }

  removeDepartment(cid, id) {
    const dept = this.departmentsOf(cid).find((d) => d.id === toId(id));
    if (!dept) throw refuse('部门不存在', 404);
    if (this.departments.some((d) => d.parent === dept.id)) throw refuse('请先删除下级部门');
    this.departments.splice(this.departments.indexOf(dept), 1);
    for (const u of this.staff) if (u.departmentId === dept.id) u.departmentId = '';
  }

  // --- permission groups -----------------------------------------------------

  groupList(cid) {
    return this.groupsOf(cid).map(({ id, name, access }) => ({ id, name, access }));
  }

  saveGroup(cid, body, editing) {
    const name = text(body.name, 50);
    if (!name) throw refuse('请输入权限组名称');
    const access = body.access ?? {};
    if (!isValidAccess(access)) throw refuse('权限格式不正确');
    if (editing) {
      const group = this.groupsOf(cid).find((g) => g.id === toId(body.id));
      if (!group) throw refuse('权限组不存在', 404);
      Object.assign(group, { name, access });
      return group;
    }
    const group = { id: this.newId(), cid, name, access };
    this.groups.push(group);
    return group;
  }

  removeGroup(cid, id) {
    const group = this.groupsOf(cid).find((g) => g.id === toId(id));
    if (!group) throw refuse('权限组不存在', 404);
    this.groups.splice(this.groups.indexOf(group), 1);
    for (const u of this.staff) if (u.cid === cid && u.accessId === group.id) u.accessId = '';
  }

  // The `access` record a login reply carries: the group's rights under `power`.
  accessOf(user) {
    if (user.accessId === SUPER_ADMIN_ACCESS_ID) return { id: SUPER_ADMIN_ACCESS_ID, name: '超级管理员', power: {} };
    const group = this.groupsOf(user.cid).find((g) => g.id === user.accessId);
    return group ? { id: group.id, name: group.name, power: structuredClone(group.access) } : { id: '', name: '', power: {} };
  }

  // --- registration ------------------------------------------------------------

  registerCompany(fields, adminPhone) {
    const cid = this.newId();
    this.companies.push({ cid, ...fields });
    const admin = {
      uid: this.newId(),
      cid,
      phone: adminPhone,
      nickname: fields.Person || '管理员',
      position: ADMIN_POSITION,
      departmentId: '',
      accessId: SUPER_ADMIN_ACCESS_ID,
      face: '/face/1.png',
      status: 1,
      lastIp: '',
      createdAt: Date.now(),
      wechatBound: false,
    };
    this.staff.push(admin);
    return this.company(cid);
  }
}

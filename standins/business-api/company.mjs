// Company records and the staff, departments, permission groups and seals of
// each company, with the checks a real back end would make before a write.
import { HttpError } from '../lib/http.mjs';
import { seedState, SUPER_ADMIN_ACCESS_ID } from './seed.mjs';

export const PHONE_PATTERN = /^1[3-9]\d{9}$/;
const RIGHTS = new Set(['read', 'modify', 'add', 'del']);
const FACE_PATTERN = /^\/face\/([1-9]\d{0,2})\.png$/;

export const refuse = (msg, status = 400) => new HttpError(status, { code: 0, msg, error: msg });

// Ids come back from selects and query strings as numbers or texts; empty
// values mean "none".
export function toId(value) {
  if (value === undefined || value === null || value === '') return '';
  const n = Number(value);
  return Number.isInteger(n) ? n : String(value);
}

function text(value, max = 500) {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string' && typeof value !== 'number') throw refuse('字段格式不正确');
  const s = String(value).trim();
  if (s.length > max) throw refuse('字段过长');
  return s;
}

export class CompanyStore {
  constructor(pictureOrigin) {
    Object.assign(this, seedState(pictureOrigin));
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

  addStaff(cid, body) {
    const fields = this.#checkStaffForm(cid, body, undefined);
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
      user.status = status;
      return user;
    }
    Object.assign(user, this.#checkStaffForm(cid, body, user));
    return user;
  }

  removeStaff(cid, actor, uid) {
    const user = this.userById(uid);
    if (!user || user.cid !== cid) throw refuse('员工不存在', 404);
    if (user.accessId === SUPER_ADMIN_ACCESS_ID || user === actor) throw refuse('不能移除该账号');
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
    if (typeof access !== 'object' || Array.isArray(access)) throw refuse('权限格式不正确');
    for (const rights of Object.values(access)) {
      if (!Array.isArray(rights) || rights.some((r) => !RIGHTS.has(r))) throw refuse('权限格式不正确');
    }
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
      position: '企业管理员',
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

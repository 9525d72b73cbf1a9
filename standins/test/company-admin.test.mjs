import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { call, login, sendSms, smsCodeOf, startForTest } from './helpers.mjs';

describe('company administration', () => {
  let s;
  let admin;
  let api;
  before(async () => {
    s = await startForTest();
    admin = await login(s);
    api = (path, opts = {}) => call(s.urls.businessApi, path, { token: admin.token, ...opts });
  });
  after(() => s.stop());

  test('seeded company, roster, department tree, groups and seals', async () => {
    const company = (await api('/company')).body;
    assert.equal(company.code, 1);
    assert.equal(company.data.Name, '青山林业开发有限公司');
    assert.match(company.data.Period, /至/);

    const staff = (await api('/company/user')).body.data;
    assert.ok(staff.length >= 5);
    assert.ok(staff.some((m) => m.status === -1), 'a disabled member');
    assert.ok(staff.some((m) => m.accessId === -100), 'the super administrator');
    for (const m of staff) assert.match(m.face, /^\/face\/\d+\.png$/);

    const noDept = (await api('/company/user?department=no')).body.data;
    assert.ok(noDept.length > 0);
    assert.ok(noDept.every((m) => m.departmentId === ''));

    const tree = (await api('/company/department/user')).body.data;
    const tech = tree.find((d) => d.name === '技术部');
    assert.equal(tech.children[0].name, '外业组');
    assert.equal(tech.children[0].parent, tech.id);
    assert.equal(tech.nickname, '张三');
    assert.ok(tree.every((d) => d.parent === 0));

    const groups = (await api('/company/access')).body.data;
    assert.deepEqual(groups.map((g) => g.name), ['项目组', '只读组']);

    const seals = (await api('/company/ess')).body.data;
    assert.ok(seals.length > 0);
    assert.ok(seals[0].img.startsWith(s.urls.picture));
    assert.equal((await fetch(seals[0].img)).status, 200);
  });

  test('adding, editing, disabling and removing a staff member', async () => {
    const form = { phone: '13612345678', name: '周八', position: '测绘员', departmentId: '', accessId: 2, face: '/face/7.png', uid: '' };
    const added = await api('/company/user', { method: 'POST', body: { ...form, app: 'vqz' } });
    assert.equal(added.body.code, 1);
    const uid = added.body.data.uid;

    const refusals = [
      ['a duplicate phone', { ...form }, '该手机号已被使用'],
      ['a malformed phone', { ...form, phone: '1361234567' }, '请输入正确的手机号'],
      ['an empty name', { ...form, phone: '13612345679', name: '' }, '请输入姓名'],
      ['an unknown group', { ...form, phone: '13612345679', accessId: 999 }, '权限组不存在'],
      ['an unknown department', { ...form, phone: '13612345679', departmentId: 999 }, '部门不存在'],
      ['an avatar beyond the presets', { ...form, phone: '13612345679', face: '/face/131.png' }, '头像不存在'],
    ];
    for (const [name, body, msg] of refusals) {
      const res = await api('/company/user', { method: 'POST', body });
      assert.equal(res.status, 400, name);
      assert.deepEqual([res.body.code, res.body.msg], [0, msg], name);
    }

    const tree = (await api('/company/department/user')).body.data;
    const edited = await api('/company/user', { method: 'PUT', body: { ...form, name: '周八八', departmentId: tree[0].id, uid } });
    assert.equal(edited.body.code, 1);
    let member = (await api('/company/user')).body.data.find((m) => m.uid === uid);
    assert.deepEqual([member.nickname, member.department], ['周八八', tree[0].name]);

    await api('/company/user', { method: 'PUT', body: { uid, status: -1 } });
    member = (await api('/company/user')).body.data.find((m) => m.uid === uid);
    assert.equal(member.status, -1);

    assert.equal((await api(`/company/user?id=${uid}`, { method: 'DELETE' })).body.code, 1);
    assert.equal((await api('/company/user')).body.data.some((m) => m.uid === uid), false);
    assert.equal((await api(`/company/user?id=${uid}`, { method: 'DELETE' })).status, 404);
  });

  test('the super administrator and one\'s own account cannot be removed or disabled', async () => {
    for (const [method, path, body] of [
      ['DELETE', `/company/user?id=${admin.uid}`],
      ['PUT', '/company/user', { uid: admin.uid, status: -1 }],
    ]) {
      const res = await api(path, { method, body });
      assert.equal(res.status, 400, `${method} ${path}`);
    }
    assert.equal((await api('/company')).status, 200, 'the administrator is still logged in');
  });

  test('departments: add, nest, move members, refuse cycles, delete leaves first', async () => {
    const free = (await api('/company/user?department=no')).body.data.filter((m) => m.status === 1);
    const top = await api('/company/department', {
      method: 'POST',
      body: { name: '资源部', did: null, parent: 0, userIds: [free[0].uid], note: '', id: '', app: 'vqz' },
    });
    assert.equal(top.body.code, 1);
    const topId = top.body.data.id;
    const sub = await api('/company/department', {
      method: 'POST',
      body: { name: '资源一组', did: '', parent: topId, userIds: [], note: '外业', id: '' },
    });
    const subId = sub.body.data.id;

    let node = (await api('/company/department/user')).body.data.find((d) => d.id === topId);
    assert.deepEqual(node.users.map((u) => u.uid), [free[0].uid]);
    assert.equal(node.children[0].id, subId);
    assert.equal((await api('/company/user?department=no')).body.data.some((m) => m.uid === free[0].uid), false);

    const cycle = await api('/company/department', { method: 'PUT', body: { name: '资源部', did: '', parent: subId, userIds: [], note: '', id: topId } });
    assert.deepEqual([cycle.status, cycle.body.msg], [400, '上级部门不能是自身或下级部门']);
    const emptyName = await api('/company/department', { method: 'POST', body: { name: ' ', parent: 0, userIds: [] } });
    assert.equal(emptyName.status, 400);

    // Editing with an empty member list releases the members.
    await api('/company/department', { method: 'PUT', body: { name: '资源部门', did: '', parent: 0, userIds: [], note: '', id: topId } });
    node = (await api('/company/department/user')).body.data.find((d) => d.id === topId);
    assert.deepEqual([node.name, node.users.length], ['资源部门', 0]);

    assert.equal((await api(`/company/department?id=${topId}`, { method: 'DELETE' })).body.msg, '请先删除下级部门');
    assert.equal((await api(`/company/department?id=${subId}`, { method: 'DELETE' })).body.code, 1);
    assert.equal((await api(`/company/department?id=${topId}`, { method: 'DELETE' })).body.code, 1);
    assert.equal((await api('/company/department/user')).body.data.some((d) => d.id === topId), false);
  });

  test('permission groups: add, edit, refuse unknown rights, delete releases members', async () => {
    const added = await api('/company/access', { method: 'POST', body: { id: '', name: '签章组', access: { 电子签章: ['read', 'add'] } } });
    const id = added.body.data.id;
    await api('/company/access', { method: 'PUT', body: { id, name: '签章组', access: { 电子签章: ['read'], 合同模板: ['read'] } } });
    const group = (await api('/company/access')).body.data.find((g) => g.id === id);
    assert.deepEqual(group.access, { 电子签章: ['read'], 合同模板: ['read'] });

    for (const access of [{ 电子签章: ['export'] }, { 电子签章: 'read' }, ['read']]) {
      const res = await api('/company/access', { method: 'POST', body: { id: '', name: 'x', access } });
      assert.equal(res.status, 400, JSON.stringify(access));
    }

    const member = await api('/company/user', {
      method: 'POST',
      body: { phone: '13612340000', name: '吴九', position: '', departmentId: '', accessId: id, face: '', uid: '' },
    });
    assert.equal((await api(`/company/access?id=${id}`, { method: 'DELETE' })).body.code, 1);
    const after = (await api('/company/user')).body.data.find((m) => m.uid === member.body.data.uid);
    assert.equal(after.accessId, '');
  });

  test('geocoding, centroids and the area tree', async () => {
    const geo = (await api('/v1/geo?lat=25.04&lng=102.70')).body;
    assert.equal(geo.code, 1);
    assert.deepEqual(geo.data.map((d) => d.name), ['云南省', '昆明市', '五华区']);
    assert.deepEqual((await api('/v1/geo?lat=0&lng=0')).body.data, [], 'nothing far from every area');
    assert.equal((await api('/v1/geo?lat=abc&lng=1')).status, 400);

    const china = (await api('/china')).body;
    assert.ok(Array.isArray(china));
    const yunnan = china[0].data.find((p) => p.name === '云南省');
    assert.equal(yunnan.child[0].name, '昆明市');
    const centroid = (await api(`/v1/centroid?id=${yunnan.child[0].id}`)).body;
    assert.deepEqual(centroid, { code: 1, msg: '成功', data: { coordinates: [102.832891, 24.880095] } });
    assert.equal((await api('/v1/centroid?id=1')).status, 404);
  });

  test('WeChat binding: an image source first, bound after the phone side confirms', async () => {
    const src = (await api('/v1/bind/wechat.png')).body;
    assert.match(src, /^data:image\/png;base64,/);
    assert.equal((await api('/v1/bind/wechat?app=vqz')).body, false);
    await call(s.urls.businessApi, '/__test/wechat-bind', { method: 'POST', body: { phone: '13800000000' } });
    assert.equal((await api('/v1/bind/wechat?app=vqz')).body, true);
  });

  test('registering a company makes its first user the super administrator', async () => {
    const phone = '13655556666';
    const sms = await sendSms(s, phone, 'register');
    const code = await smsCodeOf(s, phone);
    const picture = `data:image/png;base64,${Buffer.from('not really a png').toString('base64')}`;
    const reg = (path, body) => call(s.urls.businessApi, path, { method: 'POST', body: { no: sms.body.no, code, ...body } });

    assert.equal((await reg('/register/license', { base64: '' })).body.error, '请上传营业执照');
    const license = (await reg('/register/license', { base64: picture })).body;
    assert.equal(license.code, 1);
    const idCard = (await reg('/register/id', { front: picture, back: picture })).body;
    assert.equal(idCard.Name, license.Person);
    const company = await reg('/register/company', { postcode: '650000', phone: '0871-1', fax: '', email: '', website: '', remark: '', logo: picture });
    assert.equal(company.body.code, 1);

    const user = await login(s, phone);
    assert.equal(user.accessId, -100);
    const info = (await call(s.urls.businessApi, '/company', { token: user.token })).body.data;
    assert.equal(info.Name, license.Name);
    const logo = await fetch(s.urls.picture + info.logo);
    assert.equal(Buffer.from(await logo.arrayBuffer()).toString(), 'not really a png');
    const roster = (await call(s.urls.businessApi, '/company/user', { token: user.token })).body.data;
    assert.deepEqual(roster.map((m) => m.phone), [phone], 'companies do not see each other\'s staff');
  });

  test('a licence of a company on the sibling platform is refused with code 2 and its fields, and opening it needs its legal person', async () => {
    const phone = '13700000000';
    const sms = await sendSms(s, phone, 'register');
    const code = await smsCodeOf(s, phone);
    const res = await call(s.urls.businessApi, '/register/license', {
      method: 'POST',
      body: { no: sms.body.no, code, base64: 'data:image/jpeg;base64,AAAA' },
    });
    assert.equal(res.status, 400);
    assert.equal(res.body.code, 2);
    assert.ok(res.body.Name);

    const inject = (fields) => call(s.urls.businessApi, '/register/inject', { method: 'POST', body: { no: sms.body.no, code, RegNum: res.body.RegNum, sync: true, IdNum: '530102199001011234', ...fields } });
    for (const [fields, error] of [
      [{ name: '别人' }, '法人信息不一致'],
      [{ name: res.body.Person, RegNum: '91530100MA6K999999' }, '该企业未在其他平台注册'],
      [{ name: res.body.Person, sync: false }, '请同意同步本公司部门和用户信息'],
    ]) {
      assert.equal((await inject(fields)).body.error, error, JSON.stringify(fields));
    }
    assert.equal((await inject({ name: res.body.Person })).body.code, 1);
    const user = await login(s, phone);
    assert.equal(user.accessId, -100);
    const info = (await call(s.urls.businessApi, '/company', { token: user.token })).body.data;
    assert.deepEqual([info.Name, info.RegNum], [res.body.Name, res.body.RegNum]);
  });

  test('the identity card sent for the mismatch phone reads another name than the legal person', async () => {
    const phone = '13700000001';
    const sms = await sendSms(s, phone, 'register');
    const code = await smsCodeOf(s, phone);
    const picture = 'data:image/jpeg;base64,AAAA';
    const reg = (path, body) => call(s.urls.businessApi, path, { method: 'POST', body: { no: sms.body.no, code, ...body } });
    const license = (await reg('/register/license', { base64: picture })).body;
    const idCard = (await reg('/register/id', { front: picture, back: picture })).body;
    assert.equal(idCard.code, 1);
    assert.ok(idCard.Name && idCard.Name !== license.Person, JSON.stringify([idCard.Name, license.Person]));
  });
});

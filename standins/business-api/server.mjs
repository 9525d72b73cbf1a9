// The business API stand-in: accounts (SMS code, login, QR login), company
// registration, company administration, seals, geocoding and areas. Replies
// follow the back end's convention: {code: 1, ...} on success, {code, msg,
// error} on a refusal, lists under `data`.
import crypto from 'node:crypto';
import { createJsonServer, readJsonBody, sendBytes, sendJson, HttpError } from '../lib/http.mjs';
import { Canvas } from '../lib/png.mjs';
import { writeTextAtomic } from '../lib/state-file.mjs';
import { CompanyStore, PHONE_PATTERN, refuse, text } from './company.mjs';
import { stateSnapshot } from './saved-state.mjs';
import { AGREEMENT_HTML, AREA_TREE, MISMATCHED_ID_NAME, MISMATCHED_ID_PHONE, SIBLING_PLATFORM_PHONE, TEST_CODE, TEST_PHONE } from './seed.mjs';
import { decryptFromSms } from './sms-crypto.mjs';

const SMS_LIFETIME_MS = 10 * 60 * 1000;
const QR_LIFETIME_MS = 5 * 60 * 1000;
const GEO_RADIUS_DEGREES = 3;
const DATA_URL_IMAGE = /^data:image\/(png|jpe?g|webp);base64,([A-Za-z0-9+/]+={0,2})$/;

// The right each write needs in the writer's permission group (module keys as
// the login's `access.power` names them). Reads stay open to every member:
// pickers across the modules list staff, departments and groups.
const WRITE_RIGHTS = {
  'POST /company/user': ['花名册', 'add'],
  'PUT /company/user': ['花名册', 'modify'],
  'DELETE /company/user': ['花名册', 'del'],
  'POST /company/department': ['部门管理', 'add'],
  'PUT /company/department': ['部门管理', 'modify'],
  'DELETE /company/department': ['部门管理', 'del'],
  'POST /company/access': ['权限组', 'add'],
  'PUT /company/access': ['权限组', 'modify'],
  'DELETE /company/access': ['权限组', 'del'],
};

function flattenAreas(nodes, out = []) {
  for (const n of nodes) {
    out.push(n);
    flattenAreas(n.child, out);
  }
  return out;
}
const ALL_AREAS = flattenAreas(AREA_TREE);
const areaTreeReply = (nodes) => nodes.map(({ id, name, code, child }) => ({ id, name, code, child: areaTreeReply(child) }));

// A picture that looks like a QR code: a seeded pattern with the three corner
// markers. Nothing scans it; tests confirm QR logins through /__test/qr.
function qrLikePng(seed) {
  const cells = 25;
  const scale = 6;
  const canvas = new Canvas(cells * scale, cells * scale, [255, 255, 255, 255]);
  const hash = crypto.createHash('sha256').update(String(seed)).digest();
  for (let y = 0; y < cells; y++) {
    for (let x = 0; x < cells; x++) {
      const bit = (hash[(y * cells + x) % hash.length] >> ((x + y) % 8)) & 1;
      if (bit) canvas.fillRect(x * scale, y * scale, scale, scale, [0, 0, 0, 255]);
    }
  }
  for (const [cx, cy] of [[0, 0], [cells - 7, 0], [0, cells - 7]]) {
    canvas.fillRect(cx * scale, cy * scale, 7 * scale, 7 * scale, [0, 0, 0, 255]);
    canvas.fillRect((cx + 1) * scale, (cy + 1) * scale, 5 * scale, 5 * scale, [255, 255, 255, 255]);
    canvas.fillRect((cx + 2) * scale, (cy + 2) * scale, 3 * scale, 3 * scale, [0, 0, 0, 255]);
  }
  return canvas.toPng();
}

function decodeDataUrl(value, missingText) {
  const m = typeof value === 'string' ? DATA_URL_IMAGE.exec(value) : null;
  if (!m) throw refuse(missingText, 200);
  return { type: `image/${m[1] === 'jpg' ? 'jpeg' : m[1]}`, bytes: Buffer.from(m[2], 'base64') };
}

/**
 * @param {object} options
 * @param {object} [options.saved] records of an earlier run (see saved-state.mjs); the seed when absent
 * @param {string} [options.stateFile] where the state is written after each change; kept in memory only when absent
 */
export function createBusinessApi({
  privateKey,
  tokens,
  pictureOrigin,
  pictures,
  saved,
  stateFile,
  testPhone = TEST_PHONE,
  testCode = TEST_CODE,
  extraOrigins = [],
  now = () => Date.now(),
}) {
  const store = new CompanyStore(saved);
  // Only a change of the kept state is written; an SMS request or a refused
  // write leaves the file alone.
  const stateText = () => JSON.stringify(stateSnapshot(store, tokens, pictures));
  let savedText = stateFile ? stateText() : '';
  function saveState() {
    if (!stateFile) return;
    const next = stateText();
    if (next === savedText) return;
    writeTextAtomic(stateFile, next);
    savedText = next;
  }
  const smsByNo = new Map();
  const lastSmsByPhone = new Map();
  const qrByNo = new Map();
  const registrations = new Map(); // SMS number -> recognised licence
  const siblingLicences = new Map(); // SMS number -> licence of a company on the sibling platform

  // --- helpers -----------------------------------------------------------------

  function authenticate(req) {
    const user = store.userById(tokens.lookup(req.headers.authorization));
    if (!user || user.status !== 1) throw new HttpError(401, { code: 0, msg: '登录已失效，请重新登录' });
    return user;
  }

  // The SMS number and code a request sends back; failures are business-level
  // answers (HTTP 200, code 0) that the pages show as they come.
  function checkSms(no, code) {
    const sms = smsByNo.get(String(no ?? ''));
    if (!sms || now() - sms.issuedAt > SMS_LIFETIME_MS) throw refuse('验证码已失效，请重新获取', 200);
    if (String(code ?? '') !== sms.code) throw refuse('验证码错误', 200);
    return sms;
  }

  function loginResult(user, token) {
    const company = store.company(user.cid);
    return {
      code: 1,
      msg: '登录成功',
      token,
      ...store.staffRecord(user),
      cid: user.cid,
      companyId: user.cid,
      companyName: company?.Name ?? '',
      access: store.accessOf(user),
    };
  }

  function issueLogin(user, req) {
    user.lastIp = req.socket.remoteAddress?.replace(/^::ffff:/, '') ?? '';
    return loginResult(user, tokens.issue(user.uid));
  }

  function qrEntry(no) {
    if (!/^\d{10}$/.test(String(no ?? ''))) throw refuse('二维码编号不正确');
    let entry = qrByNo.get(String(no));
    if (!entry) {
      entry = { createdAt: now(), state: 'waiting' };
      qrByNo.set(String(no), entry);
    }
    return entry;
  }

  // --- routes ------------------------------------------------------------------

  const ok = (extra = {}) => ({ code: 1, msg: '成功', ...extra });
  const publicRoutes = {
    'POST /sms': async (req, url, body) => {
      let request;
      try {
        request = JSON.parse(decryptFromSms(privateKey, body.data));
      } catch {
        throw refuse('请求数据无法解密');
      }
      const phone = String(request?.phone ?? '');
      if (!PHONE_PATTERN.test(phone)) throw refuse('请输入正确的手机号', 200);
      const scene = request.scene === 'register' ? 'register' : 'login';
      const code = phone === testPhone ? testCode : String(crypto.randomInt(0, 1000000)).padStart(6, '0');
      const no = String(crypto.randomInt(1e11, 1e12));
      smsByNo.set(no, { phone, code, scene, issuedAt: now() });
      lastSmsByPhone.set(phone, { no, code, scene });
      return ok({ no, registered: scene === 'register' && store.userByPhone(phone) !== undefined });
    },
    'POST /login': async (req, url, body) => {
      const sms = checkSms(body.no, body.code);
      if (String(body.phone ?? '') !== sms.phone) throw refuse('验证码错误', 200);
      const user = store.userByPhone(sms.phone);
      if (!user) return { code: 2, msg: '暂未注册', error: '暂未注册，请先注册' };
      if (user.status !== 1) throw refuse('账号已被禁用', 200);
      return issueLogin(user, req);
    },
    'GET /login/qr': async (req, url, body, res) => {
      qrEntry(url.searchParams.get('no'));
      sendBytes(res, 200, 'image/png', qrLikePng(url.searchParams.get('no')), { 'Cache-Control': 'no-store' });
    },
    'GET /login/no': async (req, url) => {
      const entry = qrEntry(url.searchParams.get('no'));
      if (entry.state === 'confirmed') return entry.result;
      // -1 makes the page start a new QR login; -3 (refused) is shown with "刷新二维码".
      if (now() - entry.createdAt > QR_LIFETIME_MS) throw new HttpError(400, { code: -1, msg: '二维码已过期', error: '二维码已过期' });
      if (entry.state === 'refused') throw new HttpError(400, { code: -3, msg: '已拒绝登录', error: '已拒绝登录' });
      if (entry.state === 'scanned') return { code: 2, msg: '已扫码，请在手机上确认' };
      return { code: 0, msg: '等待扫码' };
    },
    'POST /register/license': async (req, url, body) => {
      const sms = checkSms(body.no, body.code);
      decodeDataUrl(body.base64, '请上传营业执照');
      const n = String(store.nextId).padStart(6, '0');
      const license = {
        Name: sms.phone === SIBLING_PLATFORM_PHONE ? '林海林业有限公司' : '绿野林业科技有限公司',
        RegNum: `91530100MA6K${n}`,
        SetDate: '2018-06-18',
        Period: '2018-06-18至2048-06-17',
        Capital: '500万元人民币',
        Person: '陈绿野',
        Address: '云南省昆明市盘龙区北京路200号',
        Business: '林业技术开发、林权登记代理服务',
      };
      if (sms.phone === SIBLING_PLATFORM_PHONE) {
        siblingLicences.set(String(body.no), license);
        throw new HttpError(400, { code: 2, msg: '该企业已在其他平台注册', error: '该企业已在其他平台注册', ...license });
      }
      if (store.userByPhone(sms.phone)) throw refuse('该手机号已被注册', 200);
      registrations.set(String(body.no), license);
      return ok(license);
    },
    'POST /register/id': async (req, url, body) => {
      const sms = checkSms(body.no, body.code);
      const license = registrations.get(String(body.no));
      if (!license) throw refuse('请先上传营业执照', 200);
      decodeDataUrl(body.front, '请上传身份证人像面');
      decodeDataUrl(body.back, '请上传身份证国徽面');
      return ok({ Name: sms.phone === MISMATCHED_ID_PHONE ? MISMATCHED_ID_NAME : license.Person });
    },
    'POST /register/company': async (req, url, body) => {
      const sms = checkSms(body.no, body.code);
      const license = registrations.get(String(body.no));
      if (!license) throw refuse('请先上传营业执照', 200);
      if (store.userByPhone(sms.phone)) throw refuse('该手机号已被注册', 200);
      const logo = decodeDataUrl(body.logo, '请上传企业LOGO');
      const company = store.registerCompany(
        {
          ...license,
          BAddress: license.Address,
          telPhone: text(body.phone, 50),
          tax: text(body.fax, 50),
          zipCode: text(body.postcode, 20),
          email: text(body.email, 100),
          site: text(body.website, 200),
          notes: text(body.remark, 500),
        },
        sms.phone,
      );
      company.logo = `/logo/${company.cid}.png`;
      pictures.set(company.logo, logo);
      registrations.delete(String(body.no));
      return ok();
    },
    'POST /register/inject': async (req, url, body) => {
      const sms = checkSms(body.no, body.code);
      const name = String(body.name ?? '').trim();
      if (!name) throw refuse('请输入姓名', 200);
      if (!String(body.IdNum ?? '').trim()) throw refuse('请输入身份证号', 200);
      const license = siblingLicences.get(String(body.no));
      if (!license || license.RegNum !== String(body.RegNum ?? '')) throw refuse('该企业未在其他平台注册', 200);
      if (name !== license.Person) throw refuse('法人信息不一致', 200);
      if (body.sync !== true) throw refuse('请同意同步本公司部门和用户信息', 200);
      if (store.userByPhone(sms.phone)) throw refuse('该手机号已被注册', 200);
      store.registerCompany({ ...license, BAddress: license.Address, logo: '' }, sms.phone);
      siblingLicences.delete(String(body.no));
      return ok();
    },
  };

  const userRoutes = {
    'GET /users/profile': (user) => ok({ data: store.staffRecord(user) }),
    'POST /users/profile': (user, url, body) => {
      if (typeof body.nickname === 'string' && body.nickname.trim()) user.nickname = body.nickname.trim().slice(0, 20);
      return ok({ data: store.staffRecord(user) });
    },
    'GET /users/sensitive': (user) => ok({ data: { phone: user.phone, lastIp: user.lastIp } }),
    'GET /v1/bind/wechat.png': (user) => `data:image/png;base64,${qrLikePng(`bind-${user.uid}`).toString('base64')}`,
    'GET /v1/bind/wechat': (user) => user.wechatBound,
    'GET /company': (user) => {
      const { cid, ...company } = store.company(user.cid) ?? {};
      return ok({ data: { ...company, companyId: cid } });
    },
    'GET /company/user': (user, url) =>
      ok({ data: store.staffList(user.cid, { withoutDepartment: url.searchParams.get('department') === 'no' }) }),
    'POST /company/user': (user, url, body) => ok({ data: store.staffRecord(store.addStaff(user.cid, user, body)) }),
    'PUT /company/user': (user, url, body) => {
      const changed = store.updateStaff(user.cid, user, body);
      if (changed.status !== 1) tokens.revokeUser(changed.uid);
      return ok({ data: store.staffRecord(changed) });
    },
    'DELETE /company/user': (user, url) => {
      tokens.revokeUser(store.removeStaff(user.cid, user, url.searchParams.get('id')).uid);
      return ok();
    },
    'GET /company/department/user': (user) => ok({ data: store.departmentTree(user.cid) }),
    'POST /company/department': (user, url, body) => ok({ data: { id: store.saveDepartment(user.cid, body, false).id } }),
    'PUT /company/department': (user, url, body) => ok({ data: { id: store.saveDepartment(user.cid, body, true).id } }),
    'DELETE /company/department': (user, url) => (store.removeDepartment(user.cid, url.searchParams.get('id')), ok()),
    'GET /company/access': (user) => ok({ data: store.groupList(user.cid) }),
    'POST /company/access': (user, url, body) => ok({ data: { id: store.saveGroup(user.cid, body, false).id } }),
    'PUT /company/access': (user, url, body) => ok({ data: { id: store.saveGroup(user.cid, body, true).id } }),
    'DELETE /company/access': (user, url) => (store.removeGroup(user.cid, url.searchParams.get('id')), ok()),
    'GET /company/ess': (user) =>
      ok({ data: store.seals.filter((s) => s.cid === user.cid).map(({ cid, img, ...s }) => ({ img: pictureOrigin + img, ...s })) }),
    'GET /company/sign': (user) => ok({ data: { img: `${pictureOrigin}/seal/${user.uid}.png`, type: '个人签名', date: '2025-01-06' } }),
    'GET /v1/geo': (user, url) => {
      const lat = Number(url.searchParams.get('lat'));
      const lng = Number(url.searchParams.get('lng'));
      if (!url.searchParams.get('lat') || !url.searchParams.get('lng') || !Number.isFinite(lat) || !Number.isFinite(lng)) {
        throw refuse('坐标不正确');
      }
      return ok({ data: geocode(lng, lat) });
    },
    'GET /v1/centroid': (user, url) => {
      const node = ALL_AREAS.find((a) => String(a.id) === url.searchParams.get('id'));
      if (!node) throw refuse('区域不存在', 404);
      return ok({ data: { coordinates: node.centre } });
    },
    'GET /china': () => [{ code: 1, msg: '成功', data: areaTreeReply(AREA_TREE) }],
  };

  // The province, city and county around the nearest county centre; nothing
  // beyond a few degrees from every county.
  function geocode(lng, lat) {
    let best;
    const walk = (nodes, path) => {
      for (const n of nodes) {
        const here = [...path, n];
        if (n.child.length) walk(n.child, here);
        else {
          const d = Math.hypot(n.centre[0] - lng, n.centre[1] - lat);
          if (d <= GEO_RADIUS_DEGREES && (!best || d < best.d)) best = { d, path: here };
        }
      }
    };
    walk(AREA_TREE, []);
    return best ? best.path.map((n) => ({ name: n.name, code: n.code })) : [];
  }

  // Endpoints only tests and the person running the stand-ins use: the SMS code
  // that would have been texted, and the phone side of a QR login or binding.
  const testRoutes = {
    'GET /__test/sms': (req, url) => {
      const sms = lastSmsByPhone.get(url.searchParams.get('phone') ?? '');
      if (!sms) throw refuse('该手机号没有验证码', 404);
      return ok({ phone: url.searchParams.get('phone'), ...sms });
    },
    'POST /__test/qr': (req, url, body) => {
      const entry = qrEntry(body.no);
      if (entry.state === 'confirmed') throw refuse('二维码已使用');
      if (body.action === 'scan') entry.state = 'scanned';
      else if (body.action === 'refuse') entry.state = 'refused';
      else if (body.action === 'expire') entry.createdAt = 0;
      else if (body.action === 'confirm') {
        const user = store.userByPhone(body.phone ?? testPhone);
        if (!user || user.status !== 1) throw refuse('用户不存在或已禁用', 404);
        entry.state = 'confirmed';
        entry.result = issueLogin(user, req);
      } else throw refuse('未知操作');
      return ok({ state: entry.state });
    },
    'POST /__test/wechat-bind': (req, url, body) => {
      const user = store.userByPhone(body.phone ?? testPhone);
      if (!user) throw refuse('用户不存在', 404);
      user.wechatBound = body.bound !== false;
      return ok();
    },
  };

  const server = createJsonServer(
    async (req, res) => {
      const url = new URL(req.url, 'http://standin');
      const key = `${req.method} ${url.pathname}`;
      const docMatch = req.method === 'GET' && /^\/document\/(\d+)\.html$/.exec(url.pathname);
      if (docMatch) {
        if (docMatch[1] !== '4') throw refuse('文档不存在', 404);
        return sendJson(res, 200, ok({ content: AGREEMENT_HTML }));
      }
      const route = async () => {
        if (publicRoutes[key]) return publicRoutes[key](req, url, req.method === 'POST' ? await readJsonBody(req) : {}, res);
        if (testRoutes[key]) return testRoutes[key](req, url, req.method === 'POST' ? await readJsonBody(req) : {});
        if (!userRoutes[key]) throw refuse('接口不存在', 404);
        const user = authenticate(req);
        if (WRITE_RIGHTS[key]) store.requireRight(user, ...WRITE_RIGHTS[key]);
        const body = req.method === 'POST' || req.method === 'PUT' ? await readJsonBody(req) : {};
        return userRoutes[key](user, url, body);
      };
      let reply;
      try {
        reply = await route();
      } finally {
        // Every change is on disk before it is answered; a failed save fails
        // the request. Reads change nothing that is kept.
        if (req.method !== 'GET') saveState();
      }
      if (!res.headersSent) sendJson(res, 200, reply);
    },
    { extraOrigins },
  );
  return { server, store };
}


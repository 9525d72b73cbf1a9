import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { decryptFromSms, encryptForSms } from '../business-api/sms-crypto.mjs';
import { APP_ORIGIN, call, login, sendSms, smsCodeOf, startForTest } from './helpers.mjs';

describe('SMS payload encryption', () => {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  const other = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });

  for (const [name, text] of [
    ['short request', JSON.stringify({ phone: '13800000000', app: 'vqz', scene: 'login' })],
    ['exactly one block (190 bytes)', 'a'.repeat(190)],
    ['two blocks (191 bytes)', 'b'.repeat(191)],
    ['several blocks with multi-byte text', '林权'.repeat(200)],
  ]) {
    test(`round trip: ${name}`, () => {
      const cipher = encryptForSms(publicKey, text);
      const blocks = Buffer.from(cipher, 'base64').length / 256;
      assert.equal(blocks, Math.max(1, Math.ceil(Buffer.byteLength(text) / 190)));
      assert.equal(decryptFromSms(privateKey, cipher), text);
    });
  }

  test('decrypts what plain node crypto produces with the same scheme', () => {
    const data = Buffer.from('{"phone":"13900000000"}');
    const block = crypto.publicEncrypt({ key: publicKey, padding: crypto.constants.RSA_PKCS1_OAEP_PADDING, oaepHash: 'sha256' }, data);
    assert.equal(decryptFromSms(privateKey, block.toString('base64')), '{"phone":"13900000000"}');
  });

  for (const [name, cipher] of [
    ['another key', () => encryptForSms(other.publicKey, 'x')],
    ['a truncated block', () => encryptForSms(publicKey, 'x').slice(0, 300)],
    ['a tampered block', () => {
      const bytes = Buffer.from(encryptForSms(publicKey, 'x'), 'base64');
      bytes[10] ^= 1;
      return bytes.toString('base64');
    }],
    ['not Base64', () => '$$$'],
    ['an empty text', () => ''],
    ['a non-text value', () => 42],
  ]) {
    test(`refuses ${name}`, () => assert.throws(() => decryptFromSms(privateKey, cipher())));
  }
});

describe('business API', () => {
  let s;
  let api;
  before(async () => {
    s = await startForTest();
    api = (path, opts) => call(s.urls.businessApi, path, opts);
  });
  after(() => s.stop());

  describe('SMS and phone login', () => {
    test('the test phone gets the documented code and logs in as the super administrator', async () => {
      const sms = await sendSms(s, '13800000000');
      assert.equal(sms.status, 200);
      assert.equal(sms.body.code, 1);
      assert.match(sms.body.no, /^\d+$/);
      assert.equal(await smsCodeOf(s, '13800000000'), '123456');
      const res = await api('/login', {
        method: 'POST',
        body: { phone: '13800000000', code: '123456', no: sms.body.no, device: {}, uuid: '', app: 'vqz' },
      });
      assert.equal(res.status, 200);
      assert.equal(res.body.code, 1);
      assert.match(res.body.token, /^[0-9a-f]{64}$/);
      assert.equal(res.body.accessId, -100);
      assert.equal(res.body.position, '企业管理员');
      assert.deepEqual(res.body.access.power, {});
      assert.equal(res.body.phone, '13800000000');
      assert.equal(res.body.companyId, 1);
      const profile = await api('/users/profile', { token: res.body.token });
      assert.equal(profile.body.data.uid, res.body.uid);
    });

    test("a group member's login carries the group's rights under access.power", async () => {
      const res = await login(s, '13800000001');
      assert.deepEqual(res.access.power, { 项目管理: ['read', 'modify', 'add', 'del'], 花名册: ['read'] });
      assert.equal(res.accessId, 1);
    });

    test('other phones get a fresh random code readable by tests', async () => {
      const sms = await sendSms(s, '13800000002');
      const code = await smsCodeOf(s, '13800000002');
      assert.match(code, /^\d{6}$/);
      const { body } = await api('/__test/sms?phone=13800000002');
      assert.equal(body.no, sms.body.no);
    });

    test('the registration scene reports phones that are already registered', async () => {
      assert.equal((await sendSms(s, '13800000003', 'register')).body.registered, true);
      assert.equal((await sendSms(s, '13911112222', 'register')).body.registered, false);
      assert.equal((await sendSms(s, '13911112222', 'login')).body.registered, false);
    });

    test('an undecryptable SMS request is refused; a malformed phone inside is a business failure', async () => {
      const garbage = await api('/sms', { method: 'POST', body: { data: Buffer.alloc(256, 7).toString('base64') } });
      assert.equal(garbage.status, 400);
      assert.equal(garbage.body.code, 0);
      const bad = await sendSms(s, '12345');
      assert.equal(bad.status, 200);
      assert.equal(bad.body.code, 0);
      assert.equal(bad.body.error, '请输入正确的手机号');
    });

    test('login refusals', async () => {
      const sms = await sendSms(s, '13800000000');
      const unregistered = await sendSms(s, '13922223333');
      const disabled = await sendSms(s, '13800000004');
      const cases = [
        ['a wrong code', { phone: '13800000000', code: '654321', no: sms.body.no }, 0, '验证码错误'],
        ['an unknown SMS number', { phone: '13800000000', code: '123456', no: '1' }, 0, '验证码已失效，请重新获取'],
        ["another phone's SMS number", { phone: '13800000001', code: '123456', no: sms.body.no }, 0, '验证码错误'],
        [
          'an unregistered phone',
          { phone: '13922223333', code: await smsCodeOf(s, '13922223333'), no: unregistered.body.no },
          2,
          '暂未注册，请先注册',
        ],
        [
          'a disabled member',
          { phone: '13800000004', code: await smsCodeOf(s, '13800000004'), no: disabled.body.no },
          0,
          '账号已被禁用',
        ],
      ];
      for (const [name, body, code, error] of cases) {
        const res = await api('/login', { method: 'POST', body });
        assert.equal(res.status, 200, name);
        assert.equal(res.body.code, code, name);
        assert.equal(res.body.error, error, name);
        assert.equal(res.body.token, undefined, name);
      }
    });
  });

  describe('token check', () => {
    const authenticated = [
      ['GET', '/company'],
      ['GET', '/company/user'],
      ['GET', '/company/access'],
      ['GET', '/company/department/user'],
      ['GET', '/company/ess'],
      ['GET', '/v1/geo?lat=25&lng=102.7'],
      ['GET', '/china'],
      ['POST', '/company/user'],
      ['DELETE', '/company/access?id=1'],
    ];
    for (const [method, path] of authenticated) {
      test(`${method} ${path} is refused with 401 without a valid token`, async () => {
        for (const token of [undefined, '', 'not-a-token', 'a'.repeat(64)]) {
          const res = await api(path, { method, token, body: method === 'POST' ? {} : undefined });
          assert.equal(res.status, 401, `token ${token}`);
          assert.equal(res.body.code, 0);
        }
      });
    }

    test('a valid token is accepted, and a stale one does not block the public calls', async () => {
      const { token } = await login(s);
      assert.equal((await api('/company', { token })).status, 200);
      const agreement = await api('/document/4.html', { token: 'stale-token' });
      assert.equal(agreement.status, 200);
      assert.match(agreement.body.content, /用户协议/);
      assert.equal((await api('/document/5.html')).status, 404);
    });

    test('disabling a member ends their sessions', async () => {
      const admin = await login(s);
      const member = await login(s, '13800000003');
      assert.equal((await api('/company', { token: member.token })).status, 200);
      const off = await api('/company/user', { method: 'PUT', token: admin.token, body: { uid: member.uid, status: -1 } });
      assert.equal(off.body.code, 1);
      assert.equal((await api('/company', { token: member.token })).status, 401);
      await api('/company/user', { method: 'PUT', token: admin.token, body: { uid: member.uid, status: 1 } });
    });
  });

  describe('QR login', () => {
    const status = (no) => api(`/login/no?no=${no}&app=vqz`);
    const act = (no, action, extra = {}) => api('/__test/qr', { method: 'POST', body: { no, action, ...extra } });

    test('waiting, scanned, then confirmed with a login result', async () => {
      const no = '1234567890';
      const image = await fetch(`${s.urls.businessApi}/login/qr?app=vqz&no=${no}&uuid=u1`);
      assert.equal(image.headers.get('content-type'), 'image/png');
      assert.deepEqual([...new Uint8Array(await image.arrayBuffer()).subarray(1, 4)], [0x50, 0x4e, 0x47]);
      assert.deepEqual([(await status(no)).status, (await status(no)).body.code], [200, 0]);
      await act(no, 'scan');
      assert.equal((await status(no)).body.code, 2);
      assert.equal((await act(no, 'confirm', { phone: '13800000001' })).body.code, 1);
      const done = await status(no);
      assert.equal(done.status, 200);
      assert.equal(done.body.code, 1);
      assert.equal(done.body.phone, '13800000001');
      assert.equal((await api('/company', { token: done.body.token })).status, 200);
      assert.equal((await act(no, 'refuse')).status, 400, 'a confirmed number cannot be refused afterwards');
    });

    test('a refused number answers a failure that is neither -1, -2, 0 nor 2', async () => {
      const no = '2234567890';
      await status(no);
      await act(no, 'refuse');
      const res = await status(no);
      assert.equal(res.status, 400);
      assert.equal(res.body.code, -3);
      assert.equal(res.body.msg, '已拒绝登录');
      assert.equal(res.body.token, undefined);
    });

    test('an expired number answers -1 so the page starts a new one', async () => {
      const no = '3234567890';
      await status(no);
      await act(no, 'expire');
      const res = await status(no);
      assert.deepEqual([res.status, res.body.code], [400, -1]);
    });

    test('malformed numbers and unknown phones are refused', async () => {
      assert.equal((await status('12345')).status, 400);
      assert.equal((await act('4234567890', 'confirm', { phone: '13999999999' })).status, 404);
      assert.equal((await act('4234567890', 'confirm', { phone: '13800000004' })).status, 404, 'disabled member');
    });
  });

  describe('CORS', () => {
    for (const origin of [APP_ORIGIN, 'http://127.0.0.1:5173', 'http://localhost:4000']) {
      test(`a preflight from ${origin} is allowed with the Authorization header`, async () => {
        const res = await fetch(`${s.urls.businessApi}/company/user`, {
          method: 'OPTIONS',
          headers: { Origin: origin, 'Access-Control-Request-Method': 'PUT', 'Access-Control-Request-Headers': 'authorization,content-type' },
        });
        assert.equal(res.status, 204);
        assert.equal(res.headers.get('access-control-allow-origin'), origin);
        assert.match(res.headers.get('access-control-allow-methods'), /PUT/);
        assert.match(res.headers.get('access-control-allow-headers'), /authorization/i);
      });
    }

    test('a foreign origin gets no CORS grant', async () => {
      const res = await fetch(`${s.urls.businessApi}/company/user`, {
        method: 'OPTIONS',
        headers: { Origin: 'https://evil.example', 'Access-Control-Request-Method': 'GET' },
      });
      assert.equal(res.status, 403);
      assert.equal(res.headers.get('access-control-allow-origin'), null);
      const plain = await fetch(`${s.urls.businessApi}/document/4.html`, { headers: { Origin: 'https://evil.example' } });
      assert.equal(plain.headers.get('access-control-allow-origin'), null);
    });

    test('a 401 answer still carries the CORS grant, so the page can read it', async () => {
      const res = await fetch(`${s.urls.businessApi}/company`, { headers: { Origin: APP_ORIGIN, Authorization: 'bad' } });
      assert.equal(res.status, 401);
      assert.equal(res.headers.get('access-control-allow-origin'), APP_ORIGIN);
    });
  });
});

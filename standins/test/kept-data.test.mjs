import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { putObject } from '../lib/s3-put.mjs';
import { readStateFile } from '../lib/state-file.mjs';
import { TokenRegistry } from '../lib/tokens.mjs';
import { CompanyStore } from '../business-api/company.mjs';
import { checkSavedState, stateSnapshot } from '../business-api/saved-state.mjs';
import { call, login, sendSms, smsCodeOf, startForTest } from './helpers.mjs';

const tempDirs = [];
function tempDir(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `standins-${name}-`));
  tempDirs.push(dir);
  return dir;
}
after(() => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

const STATE_FILE = 'business-api.json';
const LOGO = Buffer.from('89504e470d0a1a0a0000000d4948445200000001', 'hex');

async function registerCompany(s, phone) {
  const sms = await sendSms(s, phone, 'register');
  const code = await smsCodeOf(s, phone);
  const reg = (pathname, body) => call(s.urls.businessApi, pathname, { method: 'POST', body: { no: sms.body.no, code, ...body } });
  const picture = `data:image/png;base64,${LOGO.toString('base64')}`;
  assert.equal((await reg('/register/license', { base64: picture })).body.code, 1);
  assert.equal((await reg('/register/id', { front: picture, back: picture })).body.code, 1);
  const done = await reg('/register/company', { postcode: '650000', phone: '0871-2', fax: '', email: '', website: '', remark: '', logo: picture });
  assert.equal(done.body.code, 1, JSON.stringify(done.body));
}

const objectStoreOf = (s) => ({
  endpoint: s.env.QUARVO_S3_ENDPOINT,
  bucket: s.env.QUARVO_S3_BUCKET,
  region: s.env.QUARVO_S3_REGION,
  accessKey: s.env.QUARVO_S3_ACCESS_KEY,
  secretKey: s.env.QUARVO_S3_SECRET_KEY,
});

describe('data kept in a data folder', () => {
  test('a second start on the same folder finds the company, its staff, records, files and logins', async () => {
    const dataDir = tempDir('kept');
    const phone = '13655550001';
    const memberPhone = '13655550002';
    const fileKey = 'vqz/document/p-1/parcel-1/agreement.pdf';
    const fileBody = '%PDF-1.4 kept between runs';

    const first = await startForTest({ dataDir, objectStore: true });
    let admin;
    let department;
    try {
      await registerCompany(first, phone);
      admin = await login(first, phone);
      const api = (pathname, opts = {}) => call(first.urls.businessApi, pathname, { token: admin.token, ...opts });
      const added = await api('/company/department', {
        method: 'POST',
        body: { name: '外业一部', did: '', parent: 0, userIds: [], note: '外业调查', id: '', app: 'vqz' },
      });
      assert.equal(added.body.code, 1);
      department = added.body.data.id;
      // Written when answered, not only at the end of the run.
      assert.match(fs.readFileSync(path.join(dataDir, STATE_FILE), 'utf8'), /外业一部/);
      const member = await api('/company/user', {
        method: 'POST',
        body: { phone: memberPhone, name: '周八', position: '测绘员', departmentId: department, accessId: '', face: '/face/7.png', uid: '', app: 'vqz' },
      });
      assert.equal(member.body.code, 1);

      const documents = (pathname, body) => call(first.urls.documentDb, pathname, { method: 'PUT', token: admin.token, body });
      assert.equal((await documents('/vqz_project/p-1', { name: '青松林场', cid: admin.cid, uid: admin.uid, uids: [admin.uid] })).status, 201);
      assert.equal((await documents('/vqz_parcel/parcel-1', { projectId: 'p-1', name: '一号地块' })).status, 201);
      await putObject(objectStoreOf(first), fileKey, fileBody, 'application/pdf');
    } finally {
      await first.stop();
    }
    assert.equal(fs.existsSync(first.runDir), false, 'the run folder is still a temporary one');

    const second = await startForTest({ dataDir, objectStore: true });
    try {
      const api = (pathname) => call(second.urls.businessApi, pathname, { token: admin.token });
      const company = await api('/company');
      assert.equal(company.status, 200, 'the login from before still works');
      assert.equal(company.body.data.companyId, admin.cid);
      assert.equal((await fetch(second.urls.picture + company.body.data.logo)).status, 200, 'the uploaded logo is served');
      assert.deepEqual(Buffer.from(await (await fetch(second.urls.picture + company.body.data.logo)).arrayBuffer()), LOGO);

      const tree = (await api('/company/department/user')).body.data;
      assert.deepEqual(tree.map((d) => [d.id, d.name, d.note]), [[department, '外业一部', '外业调查']]);
      const staff = (await api('/company/user')).body.data;
      assert.deepEqual(
        staff.map((m) => [m.phone, m.department]).sort(),
        [[phone, ''], [memberPhone, '外业一部']],
      );
      assert.equal((await login(second, memberPhone)).nickname, '周八', 'the added member can log in');

      const documents = (pathname) => call(second.urls.documentDb, pathname, { token: admin.token });
      assert.equal((await documents('/vqz_project/p-1')).body.name, '青松林场');
      assert.equal((await documents('/vqz_parcel/parcel-1')).body.name, '一号地块');

      const object = await fetch(`${second.urls.objectStorage}/${second.env.QUARVO_S3_BUCKET}/${fileKey}`);
      assert.equal(object.status, 200);
      assert.equal(await object.text(), fileBody);
    } finally {
      await second.stop();
    }
    assert.ok(fs.existsSync(path.join(dataDir, STATE_FILE)), 'stopping keeps the data folder');
  });

  test('a damaged state file is set aside and reported; the services start from the seed', async () => {
    const dataDir = tempDir('damaged');
    const damaged = '{"version":1,"companies":[{"cid":1,"Na';
    fs.writeFileSync(path.join(dataDir, STATE_FILE), damaged);
    const lines = [];
    const s = await startForTest({ dataDir, log: (line) => lines.push(line) });
    try {
      const aside = fs.readdirSync(dataDir).filter((name) => name.startsWith(`${STATE_FILE}.damaged-`));
      assert.equal(aside.length, 1);
      assert.equal(fs.readFileSync(path.join(dataDir, aside[0]), 'utf8'), damaged, 'kept as it was');
      assert.ok(
        lines.some((line) => line.includes(path.join(dataDir, STATE_FILE)) && line.includes(path.join(dataDir, aside[0]))),
        `the log names both paths: ${lines.join('\n')}`,
      );
      const { token } = await login(s);
      assert.equal((await call(s.urls.businessApi, '/company', { token })).body.data.Name, '青山林业开发有限公司');
      // The next change writes a sound file in its place.
      const saved = JSON.parse(fs.readFileSync(path.join(dataDir, STATE_FILE), 'utf8'));
      assert.doesNotThrow(() => checkSavedState(saved));
    } finally {
      await s.stop();
    }
  });
});

describe('reading a saved state', () => {
  const seedText = () => JSON.stringify(stateSnapshot(new CompanyStore(), new TokenRegistry(), new Map()));
  const edited = (change) => {
    const value = JSON.parse(seedText());
    change(value);
    return JSON.stringify(value);
  };

  function read(dir, content) {
    const file = path.join(dir, STATE_FILE);
    fs.writeFileSync(file, content);
    const lines = [];
    const value = readStateFile(file, checkSavedState, (line) => lines.push(line));
    return { file, value, lines };
  }

  test('the state written is the state read back', () => {
    const store = new CompanyStore();
    const tokens = new TokenRegistry();
    const token = tokens.issue(1);
    const pictures = new Map([['/logo/100.png', { type: 'image/png', bytes: LOGO }]]);
    const { value, lines } = read(tempDir('round-trip'), JSON.stringify(stateSnapshot(store, tokens, pictures)));
    assert.deepEqual(lines, []);
    assert.deepEqual(value.store.staff, store.staff);
    assert.equal(new TokenRegistry(value.tokens).lookup(token), 1);
    assert.deepEqual(value.pictures.get('/logo/100.png').bytes, LOGO);
    assert.ok(!JSON.stringify(value).includes(token), 'the token itself is not saved');
  });

  for (const [name, content, reason] of [
    ['a half-written file', seedText().slice(0, 500), /JSON/],
    ['an empty file', '', /JSON/],
    ['bytes that are not UTF-8', Buffer.from([0x7b, 0xff, 0xfe, 0x7d]), /encoded|UTF-8|decode/i],
    ['another version', edited((v) => (v.version = 2)), /version/],
    ['a member with a malformed phone', edited((v) => (v.staff[0].phone = '12')), /staff\[0\]\.phone/],
    ['a phone used twice', edited((v) => (v.staff[1].phone = v.staff[0].phone)), /twice/],
    ['a department of an unknown company', edited((v) => (v.departments[0].cid = 77)), /unknown company/],
    ['ids at or above the next id', edited((v) => (v.nextId = 3)), /nextId/],
    ['a token of an unknown user', edited((v) => v.tokens.push({ hash: 'a'.repeat(64), uid: 999, issuedAt: 1 })), /unknown user/],
    ['rights that are not a list', edited((v) => (v.groups[0].access['项目管理'] = 'read')), /groups\[0\]\.access/],
    ['a picture outside the logos', edited((v) => (v.pictures['/../x.png'] = { type: 'image/png', data: '' })), /picture/],
  ]) {
    test(`${name} is set aside and reported with its path`, () => {
      const dir = tempDir('bad');
      const { file, value, lines } = read(dir, content);
      assert.equal(value, undefined);
      assert.equal(fs.existsSync(file), false);
      const aside = fs.readdirSync(dir);
      assert.equal(aside.length, 1);
      assert.deepEqual(fs.readFileSync(path.join(dir, aside[0])), Buffer.from(content));
      assert.equal(lines.length, 1);
      assert.ok(lines[0].includes(file) && lines[0].includes(path.join(dir, aside[0])), lines[0]);
      assert.match(lines[0], reason);
    });
  }

  test('a write that did not finish is set aside and the last whole state is read', () => {
    const dir = tempDir('unfinished');
    const file = path.join(dir, STATE_FILE);
    fs.writeFileSync(`${file}.tmp`, seedText().slice(0, 100));
    const { value, lines } = read(dir, seedText());
    assert.ok(value);
    assert.equal(lines.length, 1);
    assert.match(lines[0], /did not finish/);
    assert.equal(fs.existsSync(`${file}.tmp`), false);
    assert.equal(fs.readdirSync(dir).filter((n) => n.includes('.unfinished-')).length, 1);
  });

  test('no file means no saved state, and nothing is reported', () => {
    const lines = [];
    assert.equal(readStateFile(path.join(tempDir('none'), STATE_FILE), checkSavedState, (l) => lines.push(l)), undefined);
    assert.deepEqual(lines, []);
  });
});

// Shared set-up for the stand-in tests: one set of services on free ports per
// test file, and small clients for their HTTP calls.
import fs from 'node:fs';
import path from 'node:path';
import { startStandins } from '../start.mjs';
import { encryptForSms } from '../business-api/sms-crypto.mjs';

export const APP_ORIGIN = 'tenurist://app';

export async function startForTest(options = {}) {
  return startStandins({ freePorts: true, objectStore: false, ...options });
}

// A JSON call: resolves with {status, body, headers}.
export async function call(origin, pathname, { method = 'GET', body, token, headers = {} } = {}) {
  const res = await fetch(origin + pathname, {
    method,
    headers: {
      ...(body !== undefined && { 'Content-Type': 'application/json' }),
      ...(token !== undefined && { Authorization: token }),
      ...headers,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed = text;
  try {
    parsed = JSON.parse(text);
  } catch {
    // not JSON: keep the text
  }
  return { status: res.status, body: parsed, headers: res.headers };
}

// The SMS request as the page sends it: the JSON encrypted with the run's
// public key, posted under `data` with the product code.
export async function sendSms(standins, phone, scene = 'login') {
  const publicKey = fs.readFileSync(standins.env.QUARVO_PUBLIC_KEY_FILE, 'utf8');
  const data = encryptForSms(publicKey, JSON.stringify({ phone, app: 'vqz', scene }));
  return call(standins.urls.businessApi, '/sms', { method: 'POST', body: { data, app: 'vqz' } });
}

export async function smsCodeOf(standins, phone) {
  const { body } = await call(standins.urls.businessApi, `/__test/sms?phone=${phone}`);
  return body.code;
}

export async function login(standins, phone = standins.env.TENURIST_TEST_PHONE) {
  const sms = await sendSms(standins, phone);
  const code = await smsCodeOf(standins, phone);
  const res = await call(standins.urls.businessApi, '/login', {
    method: 'POST',
    body: { phone, code, no: sms.body.no, device: { uuid: 'test-device' }, uuid: 'test-device', app: 'vqz' },
  });
  if (res.body.code !== 1) throw new Error(`login of ${phone} failed: ${JSON.stringify(res.body)}`);
  return res.body;
}

export function fixture(name) {
  return path.join(path.dirname(new URL(import.meta.url).pathname), 'fixtures', name);
}

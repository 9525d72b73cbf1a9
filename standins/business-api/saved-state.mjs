// What the business API keeps between runs: the companies with their staff,
// departments, groups and seals, the login tokens (as hashes) and the uploaded
// logos. A saved state is taken back only when every record has the shape the
// service itself writes; anything else is treated as a damaged file.
import { isValidAccess, PHONE_PATTERN } from './company.mjs';

export const STATE_VERSION = 1;
const MAX_TEXT = 2000;
const LOGO_PATH = /^\/logo\/[1-9]\d{0,8}\.png$/;
const SEAL_PATH = /^\/seal\/[1-9]\d{0,5}\.png$/;
const PICTURE_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp']);

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const int = (v) => Number.isSafeInteger(v);
const text = (v) => typeof v === 'string' && v.length <= MAX_TEXT;
const idOrNone = (v) => v === '' || int(v);
const oneOf = (...values) => (v) => values.includes(v);
const matches = (pattern) => (v) => typeof v === 'string' && pattern.test(v);

const SHAPES = {
  groups: { id: int, cid: int, name: text, access: isValidAccess },
  departments: { id: int, cid: int, name: text, did: idOrNone, note: text, parent: int },
  staff: {
    uid: int,
    cid: int,
    phone: matches(PHONE_PATTERN),
    nickname: text,
    position: text,
    departmentId: idOrNone,
    accessId: idOrNone,
    face: text,
    status: oneOf(1, -1, 0),
    lastIp: text,
    createdAt: int,
    wechatBound: oneOf(true, false),
  },
  seals: { cid: int, img: matches(SEAL_PATH), type: text, date: text },
  tokens: { hash: matches(/^[0-9a-f]{64}$/), uid: int, issuedAt: int },
};

// Copies the known fields of each record, so nothing else comes back in.
function records(value, name, shape = SHAPES[name]) {
  if (!Array.isArray(value)) throw new Error(`${name} is not a list`);
  return value.map((record, i) => {
    if (!isRecord(record)) throw new Error(`${name}[${i}] is not a record`);
    const copy = {};
    for (const [key, valid] of Object.entries(shape)) {
      if (!valid(record[key])) throw new Error(`${name}[${i}].${key} is not valid`);
      copy[key] = record[key];
    }
    return copy;
  });
}

// Company records carry the licence's fields, all of them texts.
function companies(value) {
  if (!Array.isArray(value)) throw new Error('companies is not a list');
  return value.map((record, i) => {
    if (!isRecord(record) || !int(record.cid) || Object.keys(record).length > 40) throw new Error(`companies[${i}] is not valid`);
    for (const [key, v] of Object.entries(record)) {
      if (key !== 'cid' && !text(v)) throw new Error(`companies[${i}].${key} is not valid`);
    }
    return { ...record };
  });
}

function unique(list, key, name) {
  const seen = new Set();
  for (const record of list) {
    if (seen.has(record[key])) throw new Error(`${name} has ${key} ${record[key]} twice`);
    seen.add(record[key]);
  }
  return seen;
}

function pictures(value) {
  if (!isRecord(value)) throw new Error('pictures is not a record');
  const out = new Map();
  for (const [pathname, picture] of Object.entries(value)) {
    if (!LOGO_PATH.test(pathname) || !isRecord(picture) || !PICTURE_TYPES.has(picture.type) || typeof picture.data !== 'string') {
      throw new Error(`picture ${pathname} is not valid`);
    }
    const bytes = Buffer.from(picture.data, 'base64');
    if (bytes.toString('base64') !== picture.data) throw new Error(`picture ${pathname} is not Base64`);
    out.set(pathname, { type: picture.type, bytes });
  }
  return out;
}

/** The JSON value of the service's state, keys in a fixed order. */
export function stateSnapshot(store, tokens, pictureMap) {
  const { companies: c, groups, departments, staff, seals, nextId } = store;
  return {
    version: STATE_VERSION,
    companies: c,
    groups,
    departments,
    staff,
    seals,
    nextId,
    tokens: tokens.entries(),
    pictures: Object.fromEntries([...pictureMap].map(([p, { type, bytes }]) => [p, { type, data: bytes.toString('base64') }])),
  };
}

/**
 * Checks a saved state and returns {store, tokens, pictures} to start from;
 * throws with the first fault found.
 */
export function checkSavedState(value) {
  if (!isRecord(value)) throw new Error('not a record');
  if (value.version !== STATE_VERSION) throw new Error(`version ${JSON.stringify(value.version)} is not ${STATE_VERSION}`);
  const store = {
    companies: companies(value.companies),
    groups: records(value.groups, 'groups'),
    departments: records(value.departments, 'departments'),
    staff: records(value.staff, 'staff'),
    seals: records(value.seals, 'seals'),
    nextId: value.nextId,
  };
  const tokens = records(value.tokens, 'tokens');
  const cids = unique(store.companies, 'cid', 'companies');
  const uids = unique(store.staff, 'uid', 'staff');
  unique(store.staff, 'phone', 'staff');
  unique(store.groups, 'id', 'groups');
  unique(store.departments, 'id', 'departments');
  for (const name of ['groups', 'departments', 'staff', 'seals']) {
    for (const record of store[name]) if (!cids.has(record.cid)) throw new Error(`${name} names the unknown company ${record.cid}`);
  }
  for (const token of tokens) if (!uids.has(token.uid)) throw new Error(`a token names the unknown user ${token.uid}`);
  // New ids are drawn from nextId, so it must lie above every id in use.
  const ids = [...cids, ...uids, ...store.groups.map((g) => g.id), ...store.departments.map((d) => d.id)];
  if (!int(store.nextId) || ids.some((id) => id >= store.nextId)) throw new Error('nextId is not above every id in use');
  return { store, tokens, pictures: pictures(value.pictures) };
}

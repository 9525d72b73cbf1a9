import { openDB, type IDBPDatabase } from 'idb';

/** Encrypted form of a cached reply: AES-GCM with a 12-byte IV, tag included in `data`. */
export interface EncryptedValue {
  iv: number[];
  data: number[];
}

const KEY_DB = 'crypto-keys';
const KEY_STORE = 'keys';
const KEY_NAME = 'cache-key';

let pendingKey: Promise<CryptoKey> | null = null;

/**
 * Callers share one lookup: two first uses racing would each store a new key, and
 * whatever the overwritten key had sealed could never be read again.
 */
function getKey(): Promise<CryptoKey> {
  if (!pendingKey) {
    pendingKey = loadOrCreateKey();
    pendingKey.catch(() => (pendingKey = null));
  }
  return pendingKey;
}

async function loadOrCreateKey(): Promise<CryptoKey> {
  const db: IDBPDatabase = await openDB(KEY_DB, 1, {
    upgrade(db) {
      if (!db.objectStoreNames.contains(KEY_STORE)) db.createObjectStore(KEY_STORE);
    }
  });
  try {
    const stored = (await db.get(KEY_STORE, KEY_NAME)) as CryptoKey | undefined;
    if (stored) return stored;
    const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt', 'decrypt']);
    await db.put(KEY_STORE, key, KEY_NAME);
    return key;
  } finally {
    db.close();
  }
}

async function encrypt(value: unknown): Promise<EncryptedValue> {
  const key = await getKey();
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const plain = new TextEncoder().encode(JSON.stringify(value));
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plain);
  return { iv: Array.from(iv), data: Array.from(new Uint8Array(sealed)) };
}

async function decrypt(form: EncryptedValue): Promise<unknown> {
  const key = await getKey();
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: new Uint8Array(form.iv) },
    key,
    new Uint8Array(form.data)
  );
  return JSON.parse(new TextDecoder().decode(plain));
}

export const cacheCrypto = { encrypt, decrypt, getKey };

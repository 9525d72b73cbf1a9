// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { keepLastPhone, LAST_PHONE_KEY, readLastPhone } from './lastPhone';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

describe('the last login phone', () => {
  it.each([
    ['a well-formed number', '13900000000', '13900000000'],
    ['nothing kept', undefined, ''],
    ['a number too short', '1390000000', ''],
    ['a number with text around it', '13900000000<img>', ''],
    ['a long text', '1'.repeat(100_000), ''],
  ])('offers %s as %j', (_, stored, offered) => {
    const storage = memoryStorage(stored === undefined ? {} : { [LAST_PHONE_KEY]: stored });
    expect(readLastPhone(storage)).toBe(offered);
  });

  it.each([
    ['a well-formed number', '13900000000', '13900000000'],
    ['a number given as a number', 13900000000, '13800000000'],
    ['a malformed number', '139', '13800000000'],
    ['nothing', undefined, '13800000000'],
  ])('keeps %s only when it is one', (_, phone, kept) => {
    const storage = memoryStorage({ [LAST_PHONE_KEY]: '13800000000' });
    keepLastPhone(phone, storage);
    expect(storage.items.get(LAST_PHONE_KEY)).toBe(kept);
  });

  it('takes a storage that refuses as an empty one', () => {
    const refusing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(readLastPhone(refusing)).toBe('');
    expect(() => keepLastPhone('13900000000', refusing)).not.toThrow();
  });
});

// @vitest-environment node
import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import { cacheCrypto } from './cacheCrypto';

describe('cacheCrypto', () => {
  it('gives one key to calls that race on first use, so every entry stays readable', async () => {
    const values = [{ code: 1, data: ['a'] }, { code: 1, data: ['b'] }, '身份证'];
    const sealed = await Promise.all(values.map((value) => cacheCrypto.encrypt(value)));
    for (const [i, form] of sealed.entries()) {
      expect(form.iv).toHaveLength(12);
      await expect(cacheCrypto.decrypt(form)).resolves.toEqual(values[i]);
    }
  });

  it('refuses a changed ciphertext', async () => {
    const form = await cacheCrypto.encrypt({ secret: 1 });
    form.data[0] ^= 1;
    await expect(cacheCrypto.decrypt(form)).rejects.toThrow();
  });
});

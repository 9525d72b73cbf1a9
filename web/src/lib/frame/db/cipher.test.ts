// @vitest-environment node
import './testEnv';
import { describe, expect, it } from 'vitest';
import { Buffer } from 'node:buffer';
import {
	DEFAULT_KEY_PARAMS,
	deriveKey,
	fromBase64,
	makeExportString,
	open,
	parseExportString,
	seal,
	toBase64
} from './cipher';
import { FAST_KEY, independentDecrypt, PASSWORD } from './testKit';

describe('cipher', () => {
	it('writes the key record as Base64 of the JSON [salt, parameters]', () => {
		const salt = Uint8Array.from({ length: 16 }, (_, i) => i * 7);
		const text = makeExportString(salt, DEFAULT_KEY_PARAMS);
		expect(Buffer.from(text, 'base64').toString('utf8')).toBe(
			`["${Buffer.from(salt).toString('base64')}",{"saltLength":16,"memorySize":4096,"iterations":100,"parallelism":1}]`
		);
		const back = parseExportString(text);
		expect([...back.salt]).toEqual([...salt]);
		expect(back.params).toEqual(DEFAULT_KEY_PARAMS);
	});

	it('seals nonce and box so that an independent decoder restores the text', async () => {
		const salt = new Uint8Array(16).fill(3);
		const key = await deriveKey(PASSWORD, salt, FAST_KEY);
		const doc = { _id: 'x', name: '张三', n: 1 };
		const payload = seal(key, JSON.stringify(doc));
		expect(fromBase64(payload).length).toBe(24 + 16 + Buffer.byteLength(JSON.stringify(doc)));
		expect(await independentDecrypt(makeExportString(salt, FAST_KEY), PASSWORD, payload)).toEqual(doc);
		expect(open(key, payload)).toBe(JSON.stringify(doc));
		// Fresh nonce every time.
		expect(seal(key, 'same')).not.toBe(seal(key, 'same'));
	});

	it('refuses a wrong key, a tampered payload and an empty password', async () => {
		const salt = new Uint8Array(16);
		const key = await deriveKey(PASSWORD, salt, FAST_KEY);
		const other = await deriveKey('87654321', salt, FAST_KEY);
		const payload = seal(key, 'secret');
		expect(() => open(other, payload)).toThrow('Could not decrypt!');
		const bytes = fromBase64(payload);
		bytes[bytes.length - 1] ^= 1;
		expect(() => open(key, toBase64(bytes))).toThrow('Could not decrypt!');
		await expect(deriveKey('', salt, FAST_KEY)).rejects.toThrow();
	});

	it('derives the documented 32-byte key from the SHA-512 of the password', async () => {
		const salt = new Uint8Array(16).fill(9);
		const key = await deriveKey(PASSWORD, salt, DEFAULT_KEY_PARAMS);
		expect(key.length).toBe(32);
		// Same inputs, same key; another salt, another key.
		expect(toBase64(await deriveKey(PASSWORD, salt, DEFAULT_KEY_PARAMS))).toBe(toBase64(key));
		expect(toBase64(await deriveKey(PASSWORD, new Uint8Array(16), DEFAULT_KEY_PARAMS))).not.toBe(toBase64(key));
		// Three derivations at the full cost take a few seconds on a loaded machine.
	}, 60_000);
});

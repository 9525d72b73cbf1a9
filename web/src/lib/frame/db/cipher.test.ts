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
	sealAll,
	toBase64
} from './cipher';
import nacl from 'tweetnacl';
import { FAST_KEY, independentDecrypt, PASSWORD } from './testKit';
import { payloadMark } from './encryption';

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

	it('marks a payload so that no other payload shares its mark, in far less than the payload', () => {
		const key = new Uint8Array(32).fill(9);
		const text = JSON.stringify({ projectId: 'project_1', polygon: [[118.1, 26.2], [118.3, 26.4]], name: '张三' });
		const payload = seal(key, text);
		const bytes = fromBase64(payload);
		const changedAt = (at: number) => toBase64(bytes.map((b, i) => (i === at ? b ^ 1 : b)));
		const others: [string, string][] = [
			['the same text sealed again', seal(key, text)],
			['another nonce', changedAt(0)],
			['another tag', changedAt(24 + 15)],
			['one byte longer', toBase64(Uint8Array.from([...bytes, 0]))],
			['one byte shorter', toBase64(bytes.subarray(0, -1))]
		];
		for (const [what, other] of others) expect(payloadMark(other), what).not.toBe(payloadMark(payload));
		expect(payloadMark(payload.slice())).toBe(payloadMark(payload));
		expect(payloadMark(payload).length).toBeLessThan(payload.length / 2);
	});

	it('seals every text to exactly the bytes of the library\'s secretbox under the nonce it drew', () => {
		const key = new Uint8Array(32).map((_, i) => i * 5 + 1);
		const large = '地块'.repeat(300_000) + 'x';
		// Large ones first, so shorter texts after them meet a buffer holding older bytes.
		const texts = [large, 'é'.repeat(2000), '', 'a', 'ab', '{"_id":"x","name":"张三"}', 'emoji 🌲 and a lone \ud800 surrogate', large.slice(0, 5000)];
		const payloads = [...sealAll(key, texts), ...texts.map((text) => seal(key, text))];
		payloads.forEach((payload, i) => {
			const bytes = fromBase64(payload);
			const nonce = bytes.subarray(0, 24);
			const text = texts[i % texts.length];
			expect(payload).toBe(toBase64(nonce) + toBase64(nacl.secretbox(new TextEncoder().encode(text), nonce, key)));
			expect(open(key, payload)).toBe(text.replace('\ud800', '\ufffd'));
		});
		expect(() => seal(key.subarray(1), 'x')).toThrow('bad key size');
		// Over a megabyte sealed four times and checked against the library's pure-script cipher: seconds on a loaded machine.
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
	});
});

// The at-rest document cipher: XSalsa20-Poly1305 (tweetnacl secretbox) under a
// key stretched with Argon2id from the SHA-512 digest of the store password.
// The layout (export string, payload) must stay byte-compatible with stores that
// already exist on users' machines, so nothing here is free to change.
import nacl from 'tweetnacl';
import { argon2id } from 'hash-wasm';
import { base64ToBytes as fromBase64, bytesToBase64 as toBase64 } from '../base64';

export interface KeyParams {
	saltLength: number;
	memorySize: number;
	iterations: number;
	parallelism: number;
}

export const DEFAULT_KEY_PARAMS: KeyParams = {
	saltLength: 16,
	memorySize: 4096,
	iterations: 100,
	parallelism: 1
};

export const KEY_LENGTH = 32;
export const NONCE_LENGTH = 24;

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

export { toBase64, fromBase64 };

export function randomSalt(length = DEFAULT_KEY_PARAMS.saltLength): Uint8Array {
	return nacl.randomBytes(length);
}

/** Base64 of the UTF-8 JSON of [base64 salt, params]: what "_local/crypto" keeps. */
export function makeExportString(salt: Uint8Array, params: KeyParams): string {
	const { saltLength, memorySize, iterations, parallelism } = params;
	const json = JSON.stringify([toBase64(salt), { saltLength, memorySize, iterations, parallelism }]);
	return toBase64(encoder.encode(json));
}

export function parseExportString(exportString: string): { salt: Uint8Array; params: KeyParams } {
	const parsed: unknown = JSON.parse(decoder.decode(fromBase64(exportString)));
	if (!Array.isArray(parsed) || typeof parsed[0] !== 'string') {
		throw new Error('Malformed key record');
	}
	return { salt: fromBase64(parsed[0]), params: { ...DEFAULT_KEY_PARAMS, ...(parsed[1] ?? {}) } };
}

export async function deriveKey(password: string, salt: Uint8Array, params: KeyParams): Promise<Uint8Array> {
	if (!password) throw new Error('A password is required for encryption or decryption.');
	return argon2id({
		password: nacl.hash(encoder.encode(password)),
		salt,
		parallelism: params.parallelism,
		iterations: params.iterations,
		memorySize: params.memorySize,
		hashLength: KEY_LENGTH,
		outputType: 'binary'
	});
}

/** Base64 of nonce || secretbox(utf8(text)). */
export function seal(key: Uint8Array, text: string): string {
	return sealWith(key, text, nacl.randomBytes(NONCE_LENGTH));
}

/** `seal` of each text, with the nonces drawn in one go. */
export function sealAll(key: Uint8Array, texts: string[]): string[] {
	const nonces = nacl.randomBytes(NONCE_LENGTH * texts.length);
	return texts.map((text, i) => sealWith(key, text, nonces.subarray(i * NONCE_LENGTH, (i + 1) * NONCE_LENGTH)));
}

/** The zero bytes the cipher's input starts with, and the zero bytes its output starts with. */
const ZERO_BYTES = 32;
const BOX_ZERO_BYTES = 16;
/**
 * Where the cipher's output starts in the payload: its zero bytes lie where
 * the nonce's last ones go, so the box lands right after the nonce.
 */
const OUTPUT_AT = NONCE_LENGTH - BOX_ZERO_BYTES;
/** Texts up to this many bytes of room are sealed in buffers kept between calls. */
const SCRATCH_LIMIT = 1 << 18;
let input = new Uint8Array(ZERO_BYTES + 4096);
let output = new Uint8Array(OUTPUT_AT + input.length);
/** The library's inner functions (untyped in its declarations). */
const lowlevel = (nacl as unknown as {
	lowlevel: { crypto_secretbox(box: Uint8Array, input: Uint8Array, length: number, nonce: Uint8Array, key: Uint8Array): number };
}).lowlevel;

/**
 * `secretbox` through the library's inner function, whose padded layout lets
 * the text be encoded straight into a reused buffer and the box land right
 * after the nonce: no copies of the text or the box, and one Base64 encoding
 * of the whole payload. The bytes are those of `nacl.secretbox`.
 */
function sealWith(key: Uint8Array, text: string, nonce: Uint8Array): string {
	if (key.length !== KEY_LENGTH) throw new Error('bad key size');
	// UTF-8 takes at most three bytes per UTF-16 unit.
	const room = ZERO_BYTES + text.length * 3;
	const kept = room <= SCRATCH_LIMIT;
	if (kept && input.length < room) {
		input = new Uint8Array(room);
		output = new Uint8Array(OUTPUT_AT + room);
	}
	const into = kept ? input : new Uint8Array(room);
	const payload = kept ? output : new Uint8Array(OUTPUT_AT + room);
	// The input's first ZERO_BYTES stay zero: nothing writes there.
	const length = ZERO_BYTES + encoder.encodeInto(text, into.subarray(ZERO_BYTES)).written!;
	lowlevel.crypto_secretbox(payload.subarray(OUTPUT_AT), into, length, nonce, key);
	payload.set(nonce);
	return toBase64(payload.subarray(0, OUTPUT_AT + length));
}

/** nonce || secretbox(data): the binary form, for large records kept locally only. */
export function sealBytes(key: Uint8Array, data: Uint8Array): Uint8Array {
	const nonce = nacl.randomBytes(NONCE_LENGTH);
	const box = nacl.secretbox(data, nonce, key);
	const full = new Uint8Array(NONCE_LENGTH + box.length);
	full.set(nonce);
	full.set(box, NONCE_LENGTH);
	return full;
}

/** What `sealBytes` sealed, or null when it does not open under this key. */
export function openBytes(key: Uint8Array, full: Uint8Array): Uint8Array | null {
	if (full.length < NONCE_LENGTH) return null;
	return nacl.secretbox.open(full.subarray(NONCE_LENGTH), full.subarray(0, NONCE_LENGTH), key);
}

export function open(key: Uint8Array, payload: string): string {
	const full = fromBase64(payload);
	const plain = nacl.secretbox.open(full.subarray(NONCE_LENGTH), full.subarray(0, NONCE_LENGTH), key);
	if (!plain) throw new Error('Could not decrypt!');
	return decoder.decode(plain);
}

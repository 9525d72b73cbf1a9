// The SMS request arrives encrypted with the deployment's public key by the
// native library's `pub_encrypt`: the UTF-8 text is cut into pieces of at most
// k - 66 bytes (k = key size in bytes; 66 = 2 * SHA-256 length + 2, the OAEP
// overhead), each piece is encrypted with RSA-OAEP (SHA-256, MGF1 SHA-256) into
// one k-byte block, and the blocks are concatenated and Base64-encoded.
import crypto from 'node:crypto';

const OAEP = { padding: crypto.constants.RSA_PKCS1_OAEP_PADDING, oaepHash: 'sha256' };

// Keys may be given as PEM texts or as key objects.
const asPublic = (key) => (key instanceof crypto.KeyObject ? key : crypto.createPublicKey(key));
const asPrivate = (key) => (key instanceof crypto.KeyObject ? key : crypto.createPrivateKey(key));

function keySizeBytes(key) {
  return Math.ceil(key.asymmetricKeyDetails.modulusLength / 8);
}

export function encryptForSms(publicKey, text) {
  const key = asPublic(publicKey);
  const k = keySizeBytes(key);
  const data = Buffer.from(text, 'utf8');
  const blocks = [];
  for (let i = 0; i < data.length || (i === 0 && data.length === 0); i += k - 66) {
    blocks.push(crypto.publicEncrypt({ key, ...OAEP }, data.subarray(i, i + k - 66)));
  }
  return Buffer.concat(blocks).toString('base64');
}

// Returns the decrypted text, or throws when the text is not a whole number of
// blocks or a block does not decrypt under this key.
export function decryptFromSms(privateKey, base64) {
  const key = asPrivate(privateKey);
  const k = keySizeBytes(key);
  if (typeof base64 !== 'string' || !/^[A-Za-z0-9+/]+={0,2}$/.test(base64)) {
    throw new Error('ciphertext is not Base64');
  }
  const bytes = Buffer.from(base64, 'base64');
  if (bytes.length === 0 || bytes.length % k !== 0) throw new Error('ciphertext is not a whole number of blocks');
  const parts = [];
  for (let i = 0; i < bytes.length; i += k) {
    parts.push(crypto.privateDecrypt({ key, ...OAEP }, bytes.subarray(i, i + k)));
  }
  return Buffer.concat(parts).toString('utf8');
}

// Bytes as base64 text: how the host bridge carries bytes and how the document
// stores keep salts and sealed payloads.

export function bytesToBase64(bytes: Uint8Array): string {
  // Chunked: String.fromCharCode(...big) overflows the argument stack.
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    // apply, not spread: spreading a typed array walks its iterator, several times slower.
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000) as unknown as number[]);
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

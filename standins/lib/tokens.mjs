// Login tokens issued by the business API and checked by it and by the
// document server: one registry shared in-process, held in memory only.
import crypto from 'node:crypto';

export class TokenRegistry {
  #byToken = new Map();

  issue(uid) {
    const token = crypto.randomBytes(32).toString('hex');
    this.#byToken.set(token, { uid, issuedAt: Date.now() });
    return token;
  }

  // The uid the token belongs to, or undefined for a missing or unknown token.
  lookup(token) {
    if (typeof token !== 'string' || token === '') return undefined;
    return this.#byToken.get(token)?.uid;
  }

  revokeUser(uid) {
    for (const [token, entry] of this.#byToken) if (entry.uid === uid) this.#byToken.delete(token);
  }
}

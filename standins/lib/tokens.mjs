// Login tokens issued by the business API and checked by it and by the
// document server: one registry shared in-process. Only a hash of each token
// is held, so a saved copy of the registry lets nobody log in.
import crypto from 'node:crypto';

const hashOf = (token) => crypto.createHash('sha256').update(token).digest('hex');

export class TokenRegistry {
  #byHash = new Map();

  // `saved` is what `entries()` gave, from an earlier run.
  constructor(saved = []) {
    for (const { hash, uid, issuedAt } of saved) this.#byHash.set(hash, { uid, issuedAt });
  }

  issue(uid) {
    const token = crypto.randomBytes(32).toString('hex');
    this.#byHash.set(hashOf(token), { uid, issuedAt: Date.now() });
    return token;
  }

  // The uid the token belongs to, or undefined for a missing or unknown token.
  lookup(token) {
    if (typeof token !== 'string' || token === '') return undefined;
    return this.#byHash.get(hashOf(token))?.uid;
  }

  revokeUser(uid) {
    for (const [hash, entry] of this.#byHash) if (entry.uid === uid) this.#byHash.delete(hash);
  }

  entries() {
    return [...this.#byHash].map(([hash, { uid, issuedAt }]) => ({ hash, uid, issuedAt }));
  }
}

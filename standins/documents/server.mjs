// The document server: a CouchDB-protocol server (express-pouchdb over
// in-memory PouchDB databases), one database per record kind, that answers
// only requests carrying a login token issued by the business API.
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import path from 'node:path';
import http from 'node:http';
import { applyCors, sameSecret, sendJson } from '../lib/http.mjs';

const require = createRequire(import.meta.url);
const express = require('express');
const expressPouchDB = require('express-pouchdb');
// pouchdb-core is one shared constructor per process: plugins go on once, here,
// and tests that need a client take it from this module.
export const PouchDB = require('pouchdb-core')
  .plugin(require('pouchdb-adapter-memory'))
  .plugin(require('pouchdb-adapter-http'))
  .plugin(require('pouchdb-replication'))
  .plugin(require('pouchdb-mapreduce'))
  .plugin(require('pouchdb-find'));

export const RECORD_KINDS = ['project', 'parcel', 'righter', 'lqz', 'bdcqz', 'protocol'];
export const DATABASE_NAMES = RECORD_KINDS.map((kind) => `vqz_${kind}`);

export async function createDocumentServer({ tokens, runDir, extraOrigins = [] }) {
  // In-memory databases are global to the process by name; a prefix of our own
  // keeps two servers in one process (parallel tests) apart.
  const Db = PouchDB.defaults({ adapter: 'memory', prefix: `standin-${crypto.randomUUID()}-` });

  const app = express();
  app.disable('x-powered-by');
  app.use((req, res, next) => {
    if (applyCors(req, res, extraOrigins)) return;
    if (tokens.lookup(req.headers.authorization) === undefined) {
      sendJson(res, 401, { error: 'unauthorized', reason: 'A valid login token is required.' });
      return;
    }
    next();
  });
  app.use(
    expressPouchDB(Db, {
      mode: 'minimumForPouchDB',
      // Mango queries, as the real server answers them (a project deletion finds its records there).
      overrideMode: { include: ['routes/find'] },
      inMemoryConfig: true,
      logPath: path.join(runDir, 'documents.log'),
    }),
  );
  // Created after express-pouchdb has wrapped the constructor, so that its
  // database list (/_all_dbs) knows them.
  for (const name of DATABASE_NAMES) await new Db(name).info();
  return { server: http.createServer(app), PouchDB: Db };
}

// The developers' test document server of the database test page: the same
// protocol with one database "test", answering only HTTP Basic authorization
// with the user name and password of the deployment settings.
export const TEST_DATABASE = 'test';

function basicCredentials(header) {
  const m = /^Basic ([A-Za-z0-9+/=]+)$/.exec(header ?? '');
  if (!m) return null;
  const text = Buffer.from(m[1], 'base64').toString('utf8');
  const colon = text.indexOf(':');
  return colon < 0 ? null : { user: text.slice(0, colon), password: text.slice(colon + 1) };
}

export async function createTestDocumentServer({ user, password, runDir, extraOrigins = [] }) {
  const Db = PouchDB.defaults({ adapter: 'memory', prefix: `standin-test-${crypto.randomUUID()}-` });
  const app = express();
  app.disable('x-powered-by');
  app.use((req, res, next) => {
    if (applyCors(req, res, extraOrigins)) return;
    const given = basicCredentials(req.headers.authorization);
    if (!user || !given || !sameSecret(given.user, user) || !sameSecret(given.password, password)) {
      sendJson(res, 401, { error: 'unauthorized', reason: 'Name or password is incorrect.' });
      return;
    }
    next();
  });
  app.use(
    expressPouchDB(Db, {
      mode: 'minimumForPouchDB',
      inMemoryConfig: true,
      logPath: path.join(runDir, 'test-documents.log'),
    }),
  );
  const test = new Db(TEST_DATABASE);
  await test.info();
  return { server: http.createServer(app), database: test };
}

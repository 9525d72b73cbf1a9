// The document server: a CouchDB-protocol server (express-pouchdb over PouchDB
// databases, in memory or in a folder on disk), one database per record kind,
// that answers only requests carrying a login token issued by the business API.
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import http from 'node:http';
import { applyCors, sameSecret, sendJson } from '../lib/http.mjs';
import { hearEarlyClose, isChangesRequest } from '../lib/changes-feeds.mjs';

const require = createRequire(import.meta.url);
const express = require('express');
const expressPouchDB = require('express-pouchdb');
// pouchdb-core is one shared constructor per process: plugins go on once, here,
// and tests that need a client take it from this module.
export const PouchDB = require('pouchdb-core')
  .plugin(require('pouchdb-adapter-memory'))
  .plugin(require('pouchdb-adapter-leveldb'))
  .plugin(require('pouchdb-adapter-http'))
  .plugin(require('pouchdb-replication'))
  .plugin(require('pouchdb-mapreduce'))
  .plugin(require('pouchdb-find'));

export const RECORD_KINDS = ['project', 'parcel', 'righter', 'lqz', 'bdcqz', 'protocol'];
export const DATABASE_NAMES = RECORD_KINDS.map((kind) => `vqz_${kind}`);

// The disk adapter under a name of our own, so that every database it opens is
// known (by its folder) and can be closed when its server stops: an open
// LevelDB folder is locked against the next run.
const DISK_ADAPTER = 'standin-disk';
const openOnDisk = new Map(); // folder -> the latest handle on it
const ALL_DBS = 'pouch__all_dbs__';
{
  const leveldb = PouchDB.adapters.leveldb;
  function StandinDisk(opts, callback) {
    openOnDisk.set(opts.name, this);
    leveldb.call(this, opts, callback);
  }
  StandinDisk.valid = leveldb.valid;
  StandinDisk.use_prefix = leveldb.use_prefix;
  PouchDB.adapter(DISK_ADAPTER, StandinDisk);
}

/**
 * Database handles for one server: in memory with a prefix of its own when
 * `dataDir` is absent (in-memory databases are global to the process by name,
 * so two servers in one process, as in parallel tests, stay apart), else one
 * folder per database in `dataDir`. `close` releases the folders.
 */
function databases(dataDir, label) {
  if (!dataDir) {
    return { Db: PouchDB.defaults({ adapter: 'memory', prefix: `${label}-${crypto.randomUUID()}-` }), close: async () => {} };
  }
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const prefix = `${path.resolve(dataDir)}${path.sep}`;
  const close = async () => {
    for (const [folder, db] of openOnDisk) {
      // The list of databases stays open: its keeper listens to every database
      // created in this process, and would fail on a closed one. A later server
      // on the same folder shares the open handle.
      if (!folder.startsWith(prefix) || path.basename(folder) === ALL_DBS) continue;
      openOnDisk.delete(folder);
      // A handle whose database was closed or destroyed already says so; that is fine here.
      await db.close().catch(() => {});
    }
  };
  return { Db: PouchDB.defaults({ adapter: DISK_ADAPTER, prefix }), close };
}

export async function createDocumentServer({ tokens, runDir, dataDir, extraOrigins = [] }) {
  const { Db, close } = databases(dataDir, 'standin');

  const app = express();
  app.disable('x-powered-by');
  app.use((req, res, next) => {
    if (applyCors(req, res, extraOrigins)) return;
    if (tokens.lookup(req.headers.authorization) === undefined) {
      sendJson(res, 401, { error: 'unauthorized', reason: 'A valid login token is required.' });
      return;
    }
    if (isChangesRequest(req)) hearEarlyClose(req);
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
  try {
    for (const name of DATABASE_NAMES) await new Db(name).info();
  } catch (err) {
    await close();
    throw err;
  }
  return { server: http.createServer(app), PouchDB: Db, close };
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

export async function createTestDocumentServer({ user, password, runDir, dataDir, extraOrigins = [] }) {
  const { Db, close } = databases(dataDir, 'standin-test');
  const app = express();
  app.disable('x-powered-by');
  app.use((req, res, next) => {
    if (applyCors(req, res, extraOrigins)) return;
    const given = basicCredentials(req.headers.authorization);
    if (!user || !given || !sameSecret(given.user, user) || !sameSecret(given.password, password)) {
      sendJson(res, 401, { error: 'unauthorized', reason: 'Name or password is incorrect.' });
      return;
    }
    if (isChangesRequest(req)) hearEarlyClose(req);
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
  try {
    await test.info();
  } catch (err) {
    await close();
    throw err;
  }
  return { server: http.createServer(app), database: test, close };
}

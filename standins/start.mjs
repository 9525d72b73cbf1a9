// Starts every local stand-in service on loopback: business API, document
// server, object store, picture host, tile service and online-office proxy.
//
// As a program:  node standins/start.mjs [--run-dir DIR] [--data-dir DIR] [--free-ports]
//   writes DIR/env.sh (and env.json) once everything answers, and stops all
//   services on SIGINT or SIGTERM. With --data-dir the services keep their
//   data there between runs; without it they start from the seed each time.
// As a module:   const { urls, env, stop } = await startStandins({ freePorts: true })
//
// Log in with phone 13800000000 and SMS code 123456.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import { promisify } from 'node:util';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { closeServer, listen } from './lib/http.mjs';
import { readStateFile } from './lib/state-file.mjs';
import { TokenRegistry } from './lib/tokens.mjs';
import { putObject } from './lib/s3-put.mjs';
import { createBusinessApi } from './business-api/server.mjs';
import { checkSavedState } from './business-api/saved-state.mjs';
import { TEST_CODE, TEST_PHONE } from './business-api/seed.mjs';
import { createDocumentServer, createTestDocumentServer } from './documents/server.mjs';
import { createPictureHost } from './pictures/server.mjs';
import { createTileServer, DEFAULT_TILE_TOKEN } from './tiles/server.mjs';
import { createOfficeStandin, DEFAULT_OFFICE_APP_ID, DEFAULT_OFFICE_TOKEN } from './office/server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '..');
const OBJECT_STORE_SCRIPT = path.join(here, 'object-store', 'server.mjs');
const EXIT_WITH_PARENT = pathToFileURL(path.join(here, 'lib', 'exit-with-parent.mjs')).href;
const OBJECT_STORE_REGION = 'us-east-1';
const generateKeyPair = promisify(crypto.generateKeyPair);
const STARTUP_TIMEOUT_MS = 20000;
// The update manifest the subject page's update check reads; it names the
// program's own version, so a run starts with no update pending.
export const UPDATE_MANIFEST_KEY = 'vqz/razozu/quarvo_vqz_version.json';
const UPDATE_MANIFEST = {
  windows: { version: '1.0.1', forceUpdate: false },
  linux: { version: '1.0.1', forceUpdate: false },
};

// Credentials of the test document server when the deployment names none.
const DEFAULT_TEST_DB_USER = 'tester';
const DEFAULT_TEST_DB_PASSWORD = 'standin-test-db';

const portOf = (origin) => Number(new URL(origin).port);
const originOf = (port) => `http://127.0.0.1:${port}`;

function readSettings(file) {
  const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  for (const key of ['businessApiOrigin', 'documentDbOrigin', 'objectStorageOrigin', 'pictureOrigin', 'tileOrigin', 'officeOrigin', 'testDocumentDbOrigin']) {
    if (key === 'testDocumentDbOrigin' && !settings[key]) continue;
    const url = new URL(settings[key]);
    if (url.hostname !== '127.0.0.1' || !url.port) throw new Error(`${key} must be a loopback origin with a port: ${settings[key]}`);
  }
  return settings;
}

function writePrivate(file, content) {
  fs.writeFileSync(file, content, { mode: 0o600 });
  fs.chmodSync(file, 0o600);
}

// Starts the object store written for the native library's tests and waits for
// its "listening on <port>" line.
function startObjectStore({ script, port, dataDir, bucket, accessKey, secretKey, log }) {
  return new Promise((resolve, reject) => {
    const child = spawn(
      process.execPath,
      ['--import', EXIT_WITH_PARENT, script, '--port', String(port), '--data', dataDir, '--bucket', bucket, '--region', OBJECT_STORE_REGION,
        '--access-key', accessKey, '--secret-key', secretKey, '--public-read'],
      { stdio: ['pipe', 'pipe', 'pipe'] },
    );
    let output = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`object store did not report its port within ${STARTUP_TIMEOUT_MS} ms: ${output}`));
    }, STARTUP_TIMEOUT_MS);
    const onExit = (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`object store exited (${code ?? signal}) before it was ready: ${output}`));
    };
    child.once('exit', onExit);
    child.once('error', onExit);
    child.stderr.on('data', (d) => log(`[object-store] ${d}`.trimEnd()));
    child.stdout.on('data', (d) => {
      output += d;
      const m = /listening on (\d+)/.exec(output);
      if (m && timer) {
        clearTimeout(timer);
        child.off('exit', onExit);
        child.off('error', onExit);
        resolve({ child, port: Number(m[1]) });
      }
    });
  });
}

function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const force = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

/**
 * Starts all stand-in services.
 * @param {object} [options]
 * @param {string} [options.runDir] folder for the run's keys and logs (and data without dataDir); a temporary one (removed by stop) when absent
 * @param {string} [options.dataDir] folder whose data the services keep between runs: the business API's state,
 *   the document server's databases and the object store's files; without it everything starts anew
 * @param {boolean} [options.freePorts] listen on free ports instead of those of the deployment settings
 * @param {string} [options.settingsFile] deployment settings (default deploy/settings.json)
 * @param {boolean} [options.objectStore] start the object store (default true; skipped with a log line while its script is missing)
 * @param {string} [options.objectStoreScript] another object-store program with the same command line
 * @param {string} [options.tileToken] tile token (default $TENURIST_TILE_TOKEN or "standin-tile-token")
 * @param {string[]} [options.extraOrigins] page origins allowed besides the app's and loopback ones
 * @param {(line: string) => void} [options.log]
 * @returns {Promise<{urls: object, env: object, runDir: string, stop: () => Promise<void>}>}
 */
export async function startStandins(options = {}) {
  const settings = readSettings(options.settingsFile ?? process.env.TENURIST_DEPLOYMENT ?? path.join(repoRoot, 'deploy', 'settings.json'));
  const log = options.log ?? (() => {});
  const ownsRunDir = !options.runDir;
  const runDir = options.runDir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tenurist-standins-'));
  fs.mkdirSync(runDir, { recursive: true, mode: 0o700 });
  const dataDir = options.dataDir && path.resolve(options.dataDir);
  if (dataDir) fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  // Keys a deployment may leave out get a free port.
  const port = (key) => (options.freePorts || !settings[key] ? 0 : portOf(settings[key]));
  const extraOrigins = options.extraOrigins ?? [];
  const tileToken = options.tileToken ?? process.env.TENURIST_TILE_TOKEN ?? DEFAULT_TILE_TOKEN;

  const servers = [];
  // Closes what holds files open (the document databases), after the servers.
  const closers = [];
  let objectStore;
  let objectStoreStarting;
  const stop = async () => {
    await Promise.all(servers.map((s) => closeServer(s)));
    await Promise.all(closers.map((close) => close()));
    await objectStoreStarting?.catch(() => {});
    if (objectStore) await stopChild(objectStore.child);
    if (ownsRunDir) fs.rmSync(runDir, { recursive: true, force: true });
  };
  const serve = async (server, key) => {
    servers.push(server);
    return originOf(await listen(server, port(key)));
  };

  try {
    // The object store (a process of its own) and the SMS key pair (made on
    // node's worker threads) take seconds on a busy machine: both start first
    // and the other services are made meanwhile.
    const s3 = {
      bucket: settings.objectStorageBucket ?? 'vqz',
      accessKey: `STANDIN${crypto.randomBytes(8).toString('hex').toUpperCase()}`,
      secretKey: crypto.randomBytes(24).toString('base64url'),
    };
    const script = options.objectStoreScript ?? OBJECT_STORE_SCRIPT;
    if (options.objectStore !== false && !fs.existsSync(script)) {
      log(`object store not started: ${script} is missing`);
    } else if (options.objectStore !== false) {
      const objectsDir = path.join(dataDir ?? runDir, 'object-store');
      fs.mkdirSync(objectsDir, { recursive: true });
      objectStoreStarting = startObjectStore({ script, port: port('objectStorageOrigin'), dataDir: objectsDir, ...s3, log })
        .then((started) => (objectStore = started));
      // Awaited below; a failure before that is still reported there.
      objectStoreStarting.catch(() => {});
    }
    // The native library encrypts with the public half, the business API
    // decrypts with the private one.
    const keyPair = generateKeyPair('rsa', {
      modulusLength: 2048,
      publicKeyEncoding: { type: 'spki', format: 'pem' },
      privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
    });
    keyPair.catch(() => {});

    const stateFile = dataDir && path.join(dataDir, 'business-api.json');
    const saved = stateFile ? readStateFile(stateFile, checkSavedState, (line) => log(`business API: ${line}`)) : undefined;
    const tokens = new TokenRegistry(saved?.tokens);
    const pictures = saved?.pictures ?? new Map();
    const urls = {};
    const documents = await createDocumentServer({ tokens, runDir, dataDir: dataDir && path.join(dataDir, 'documents'), extraOrigins });
    closers.push(documents.close);
    const testDb = await createTestDocumentServer({
      user: settings.testDocumentDbUser || DEFAULT_TEST_DB_USER,
      password: settings.testDocumentDbPassword || DEFAULT_TEST_DB_PASSWORD,
      runDir,
      dataDir: dataDir && path.join(dataDir, 'test-documents'),
      extraOrigins,
    });
    closers.push(testDb.close);

    const { publicKey, privateKey } = await keyPair;
    const publicKeyFile = path.join(runDir, 'sms-public.pem');
    fs.writeFileSync(publicKeyFile, publicKey);
    writePrivate(path.join(runDir, 'sms-private.pem'), privateKey);

    urls.picture = await serve(createPictureHost({ pictures, extraOrigins }).server, 'pictureOrigin');
    urls.businessApi = await serve(
      createBusinessApi({ privateKey, tokens, pictureOrigin: urls.picture, pictures, saved: saved?.store, stateFile, extraOrigins }).server,
      'businessApiOrigin',
    );
    urls.documentDb = await serve(documents.server, 'documentDbOrigin');
    urls.tile = await serve(createTileServer({ tileToken, extraOrigins }).server, 'tileOrigin');
    urls.office = await serve(
      createOfficeStandin({
        extraOrigins,
        appId: settings.officeAppId || DEFAULT_OFFICE_APP_ID,
        token: settings.officeToken || DEFAULT_OFFICE_TOKEN,
      }).server,
      'officeOrigin',
    );
    urls.testDocumentDb = await serve(testDb.server, 'testDocumentDbOrigin');

    if (objectStoreStarting) {
      await objectStoreStarting;
      urls.objectStorage = originOf(objectStore.port);
      await putObject(
        { endpoint: urls.objectStorage, region: OBJECT_STORE_REGION, ...s3 },
        UPDATE_MANIFEST_KEY,
        JSON.stringify(UPDATE_MANIFEST),
        'application/json',
      );
    }

    const env = {
      QUARVO_PUBLIC_KEY_FILE: publicKeyFile,
      ...(urls.objectStorage && {
        QUARVO_S3_ENDPOINT: urls.objectStorage,
        QUARVO_S3_BUCKET: s3.bucket,
        QUARVO_S3_REGION: OBJECT_STORE_REGION,
        QUARVO_S3_ACCESS_KEY: s3.accessKey,
        QUARVO_S3_SECRET_KEY: s3.secretKey,
      }),
      TENURIST_TILE_TOKEN: tileToken,
      TENURIST_TEST_PHONE: TEST_PHONE,
      TENURIST_TEST_CODE: TEST_CODE,
      TENURIST_BUSINESS_API_ORIGIN: urls.businessApi,
      TENURIST_DOCUMENT_DB_ORIGIN: urls.documentDb,
      TENURIST_PICTURE_ORIGIN: urls.picture,
      TENURIST_TILE_ORIGIN: urls.tile,
      TENURIST_OFFICE_ORIGIN: urls.office,
      TENURIST_TEST_DOCUMENT_DB_ORIGIN: urls.testDocumentDb,
      TENURIST_STANDINS_RUN_DIR: runDir,
    };
    return { urls, env, runDir, dataDir, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

const shellQuote = (value) => `'${String(value).replaceAll("'", "'\\''")}'`;

// env.sh appears only when every service answers, and in one piece, so a
// script waiting for it can source it at once.
export function writeEnvFiles(runDir, env) {
  const sh = Object.entries(env).map(([k, v]) => `export ${k}=${shellQuote(v)}\n`).join('');
  for (const [name, content] of [['env.json', `${JSON.stringify(env, null, 2)}\n`], ['env.sh', sh]]) {
    const tmp = path.join(runDir, `.${name}.tmp`);
    writePrivate(tmp, content);
    fs.renameSync(tmp, path.join(runDir, name));
  }
}

async function main(argv) {
  const args = { freePorts: false, runDir: undefined, dataDir: undefined };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--run-dir' && argv[i + 1]) args.runDir = path.resolve(argv[++i]);
    else if (argv[i] === '--data-dir' && argv[i + 1]) args.dataDir = path.resolve(argv[++i]);
    else if (argv[i] === '--free-ports') args.freePorts = true;
    else {
      console.error('usage: node standins/start.mjs [--run-dir DIR] [--data-dir DIR] [--free-ports]');
      process.exit(2);
    }
  }
  const runDir = args.runDir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tenurist-standins-'));
  const standins = await startStandins({ runDir, dataDir: args.dataDir, freePorts: args.freePorts, log: (line) => console.error(line) });
  let stopping = false;
  const shutdown = async () => {
    if (stopping) return;
    stopping = true;
    for (const name of ['env.sh', 'env.json']) fs.rmSync(path.join(runDir, name), { force: true });
    await standins.stop();
    process.exit(0);
  };
  process.on('SIGINT', shutdown);
  process.on('SIGTERM', shutdown);
  for (const [name, url] of Object.entries(standins.urls)) console.log(`${name.padEnd(14)} ${url}`);
  console.log(`environment    ${path.join(runDir, 'env.sh')}`);
  console.log(`data           ${args.dataDir ?? 'not kept (no --data-dir)'}`);
  console.log(`log in with phone ${TEST_PHONE} and SMS code ${TEST_CODE}`);
  writeEnvFiles(runDir, standins.env);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((err) => {
    console.error(`stand-in services failed to start: ${err.message}`);
    process.exit(1);
  });
}

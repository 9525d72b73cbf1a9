import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStandins, UPDATE_MANIFEST_KEY } from '../start.mjs';
import { call, fixture, login, startForTest } from './helpers.mjs';

const START = fileURLToPath(new URL('../start.mjs', import.meta.url));

const isAlive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

function refusesConnections(origin) {
  const { port } = new URL(origin);
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(false);
    });
    socket.once('error', () => resolve(true));
  });
}

function childPids(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

// Starting every service (the document server among them) can take well over
// ten seconds on a loaded machine.
async function waitFor(predicate, what) {
  const end = Date.now() + 60000;
  while (Date.now() < end) {
    const value = await predicate();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`gave up waiting for ${what}`);
}

describe('start and stop', () => {
  test('as a module: the object store gets the run\'s settings, and stop ends every service and the child', async () => {
    const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'standins-test-'));
    let pid;
    try {
      const s = await startStandins({ freePorts: true, runDir, objectStoreScript: fixture('fake-object-store.mjs') });
      const dataDir = path.join(runDir, 'object-store');
      pid = Number(fs.readFileSync(path.join(dataDir, 'pid'), 'utf8'));
      const args = JSON.parse(fs.readFileSync(path.join(dataDir, 'args.json'), 'utf8'));
      const arg = (name) => args[args.indexOf(name) + 1];

      assert.ok(args.includes('--public-read'));
      assert.equal(arg('--access-key'), s.env.QUARVO_S3_ACCESS_KEY);
      assert.equal(arg('--secret-key'), s.env.QUARVO_S3_SECRET_KEY);
      assert.equal(arg('--bucket'), 'vqz');
      assert.equal(arg('--bucket'), s.env.QUARVO_S3_BUCKET);
      assert.equal(arg('--region'), s.env.QUARVO_S3_REGION);
      assert.equal(s.env.QUARVO_S3_ENDPOINT, s.urls.objectStorage);
      assert.ok(s.env.QUARVO_S3_SECRET_KEY.length >= 20);
      assert.match(fs.readFileSync(s.env.QUARVO_PUBLIC_KEY_FILE, 'utf8'), /BEGIN PUBLIC KEY/);
      assert.equal(fs.statSync(path.join(runDir, 'sms-private.pem')).mode & 0o077, 0, 'private key readable by its owner only');
      assert.ok(isAlive(pid));

      await s.stop();
      assert.equal(isAlive(pid), false, 'object store ended');
      for (const url of Object.values(s.urls)) assert.ok(await refusesConnections(url), url);
    } finally {
      if (pid && isAlive(pid)) process.kill(pid, 'SIGKILL');
      fs.rmSync(runDir, { recursive: true, force: true });
    }
  });

  test('two runs with free ports side by side do not share tokens or data', async () => {
    const [a, b] = await Promise.all([startForTest(), startForTest()]);
    try {
      assert.notEqual(a.urls.businessApi, b.urls.businessApi);
      const { token } = await login(a);
      assert.equal((await call(a.urls.documentDb, '/vqz_project', { token })).status, 200);
      assert.equal((await call(b.urls.documentDb, '/vqz_project', { token })).status, 401);
      assert.equal((await call(b.urls.businessApi, '/company', { token })).status, 401);
    } finally {
      await Promise.all([a.stop(), b.stop()]);
    }
    assert.equal(fs.existsSync(a.runDir), false, 'a temporary run folder is removed');
  });

  test('a port already in use fails the start and leaves nothing running', async () => {
    const blocker = net.createServer().listen(0, '127.0.0.1');
    await new Promise((r) => blocker.once('listening', r));
    const { port } = blocker.address();
    const settingsFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'standins-settings-')), 'settings.json');
    const free = async () => {
      const probe = net.createServer().listen(0, '127.0.0.1');
      await new Promise((r) => probe.once('listening', r));
      const p = probe.address().port;
      await new Promise((r) => probe.close(r));
      return p;
    };
    const origin = (p) => `http://127.0.0.1:${p}`;
    const picturePort = await free();
    fs.writeFileSync(settingsFile, JSON.stringify({
      businessApiOrigin: origin(port),
      documentDbOrigin: origin(await free()),
      objectStorageOrigin: origin(await free()),
      pictureOrigin: origin(picturePort),
      tileOrigin: origin(await free()),
      officeOrigin: origin(await free()),
    }));
    try {
      await assert.rejects(startStandins({ settingsFile, objectStore: false }), /EADDRINUSE/);
      assert.ok(await refusesConnections(origin(picturePort)), 'the picture host started first is closed again');
    } finally {
      blocker.close();
      fs.rmSync(path.dirname(settingsFile), { recursive: true, force: true });
    }
  });

  test('as a program: env.sh appears when all answer, and SIGTERM stops everything', async () => {
    const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'standins-cli-'));
    const child = spawn(process.execPath, [START, '--run-dir', runDir, '--free-ports'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    try {
      const envFile = path.join(runDir, 'env.sh');
      await waitFor(() => fs.existsSync(envFile) || child.exitCode !== null, 'env.sh');
      assert.ok(fs.existsSync(envFile), output);
      const env = JSON.parse(fs.readFileSync(path.join(runDir, 'env.json'), 'utf8'));
      const sh = fs.readFileSync(envFile, 'utf8');
      for (const key of ['QUARVO_PUBLIC_KEY_FILE', 'TENURIST_TILE_TOKEN', 'TENURIST_TEST_PHONE', 'TENURIST_TEST_CODE', 'TENURIST_BUSINESS_API_ORIGIN']) {
        assert.match(sh, new RegExp(`^export ${key}='[^']+'$`, 'm'), key);
      }
      await waitFor(() => /13800000000/.test(output), 'the login hint');
      const s = { urls: { businessApi: env.TENURIST_BUSINESS_API_ORIGIN }, env };
      const { token } = await login(s);
      assert.equal((await call(env.TENURIST_DOCUMENT_DB_ORIGIN, '/vqz_parcel', { token })).status, 200);
      const children = childPids(child.pid);
      if (env.QUARVO_S3_ENDPOINT) {
        assert.equal(children.length, 1, 'the object store runs as the one child');
        const manifest = await fetch(`${env.QUARVO_S3_ENDPOINT}/${env.QUARVO_S3_BUCKET}/${UPDATE_MANIFEST_KEY}?t=${Date.now()}`);
        assert.equal(manifest.status, 200, 'the update manifest is published and publicly readable');
        assert.equal((await manifest.json()).windows.version, '1.0.1');
      }

      child.kill('SIGTERM');
      assert.deepEqual(await exited, { code: 0, signal: null });
      for (const pid of children) assert.equal(isAlive(pid), false, `child ${pid} ended`);
      const origins = Object.entries(env).filter(([k]) => k.endsWith('_ORIGIN') || k === 'QUARVO_S3_ENDPOINT');
      for (const [key, url] of origins) assert.ok(await refusesConnections(url), key);
      assert.equal(fs.existsSync(envFile), false, 'env.sh of stopped services is removed');
    } finally {
      // SIGTERM, so that a failed run still ends the object store it started.
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
      fs.rmSync(runDir, { recursive: true, force: true });
    }
  });

  test('as a program with a data folder: names the folder, and the next start finds the login and the records', async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'standins-data-'));
    const runDirs = [];
    const children = [];
    async function start() {
      const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'standins-cli-'));
      runDirs.push(runDir);
      const child = spawn(process.execPath, [START, '--run-dir', runDir, '--data-dir', dataDir, '--free-ports'], { stdio: ['ignore', 'pipe', 'pipe'] });
      const run = { child, output: '', exited: new Promise((resolve) => child.once('exit', (code) => resolve(code))) };
      children.push(run);
      child.stdout.on('data', (d) => (run.output += d));
      child.stderr.on('data', (d) => (run.output += d));
      await waitFor(() => fs.existsSync(path.join(runDir, 'env.sh')) || child.exitCode !== null, 'env.sh');
      assert.ok(fs.existsSync(path.join(runDir, 'env.sh')), run.output);
      run.env = JSON.parse(fs.readFileSync(path.join(runDir, 'env.json'), 'utf8'));
      await waitFor(() => run.output.includes(dataDir), 'the data folder in the output');
      return run;
    }
    async function stop(run) {
      run.child.kill('SIGTERM');
      assert.equal(await run.exited, 0);
    }
    try {
      const first = await start();
      const { token } = await login({ urls: { businessApi: first.env.TENURIST_BUSINESS_API_ORIGIN }, env: first.env });
      const put = await call(first.env.TENURIST_DOCUMENT_DB_ORIGIN, '/vqz_project/kept', { method: 'PUT', token, body: { name: '留存项目' } });
      assert.equal(put.status, 201);
      await stop(first);

      // Another process: the databases were closed and their folders released.
      const second = await start();
      const doc = await call(second.env.TENURIST_DOCUMENT_DB_ORIGIN, '/vqz_project/kept', { token });
      assert.deepEqual([doc.status, doc.body.name], [200, '留存项目']);
      assert.equal((await call(second.env.TENURIST_BUSINESS_API_ORIGIN, '/company', { token })).status, 200);
      await stop(second);
    } finally {
      for (const run of children) if (run.child.exitCode === null) run.child.kill('SIGTERM');
      await Promise.all(children.map((run) => run.exited));
      for (const dir of [dataDir, ...runDirs]) fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a start process that is killed outright takes its object store with it', async () => {
    const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'standins-kill-'));
    const child = spawn(process.execPath, [START, '--run-dir', runDir, '--free-ports'], { stdio: 'ignore' });
    try {
      await waitFor(() => fs.existsSync(path.join(runDir, 'env.sh')) || child.exitCode !== null, 'env.sh');
      const children = childPids(child.pid);
      assert.equal(children.length, fs.existsSync(path.join(runDir, 'object-store')) ? 1 : 0);
      child.kill('SIGKILL');
      for (const pid of children) await waitFor(() => !isAlive(pid), `child ${pid} to end`);
    } finally {
      if (child.exitCode === null) child.kill('SIGKILL');
      fs.rmSync(runDir, { recursive: true, force: true });
    }
  });
});

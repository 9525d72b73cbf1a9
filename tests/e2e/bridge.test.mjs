// The command bridge of the running program under strain: replies and events
// across page reloads, native calls that are slow or never return, arguments
// nested too deep, and a start without a display. A stand-in native library
// whose `is_valid` can be made slow or stuck sits beside a copy of the program.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { executable, launchApp } from './driver.mjs';
import { HANG_MS } from '../limits.mjs';

const fakeLibrary = process.env.TENURIST_FAKE_QUARVO;

// realpath: the program finds its library through /proc/self/exe, which has links resolved.
const folder = realpathSync(mkdtempSync(join(tmpdir(), 'tenurist-bridge-')));
const program = join(folder, 'tenurist');

before(() => {
  assert.ok(fakeLibrary, 'TENURIST_FAKE_QUARVO names the stand-in library');
  copyFileSync(executable, program);
  copyFileSync(fakeLibrary, join(folder, 'libquarvo.so'));
});

after(() => rmSync(folder, { recursive: true, force: true }));

// Starts `count` calls of `is_valid` with `geometry` and keeps their promises
// (and how many have settled) in the page under `name`.
const startCalls = (app, name, count, geometry) => app.evaluate(`(() => {
  const ipc = window.__TENURIST_IPC__;
  const calls = [];
  window.${name}Settled = 0;
  for (let i = 0; i < ${count}; i++) {
    calls.push(ipc.invoke('is_valid', { szGeometry: ${JSON.stringify(geometry)} }, ipc.invokeKey)
      .then((value) => value, (error) => 'rejected: ' + error)
      .finally(() => { window.${name}Settled++; }));
  }
  window.${name} = Promise.all(calls);
  return true;
})()`);

// A quick call raced against a guard at the hang limit, so that a starved call fails the test clearly.
const withinGuard = (app, command, args) => app.evaluate(`(() => {
  const ipc = window.__TENURIST_IPC__;
  const guard = new Promise((resolve) => setTimeout(() => resolve({ starved: true }), ${HANG_MS}));
  return Promise.race([guard, ipc.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}, ipc.invokeKey)
    .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))]);
})()`);

describe('across page reloads', () => {
  let app;
  before(async () => {
    app = await launchApp({ program });
  });
  after(async () => {
    if (app) assert.equal(await app.close(), 0);
  });

  test('an answer for the page before a reload never settles a call of the new page', async () => {
    // Both pages number their calls from 1 in the same order, so the old
    // page's answers (true) come back while calls with the same numbers of
    // the new page (answering false, later) are waiting.
    await startCalls(app, '__slow', 20, 'sleep:1500:true');
    await app.navigate();
    await startCalls(app, '__slow', 40, 'sleep:4000:false');
    const answers = await app.evaluate('window.__slow');
    assert.deepEqual(answers, new Array(40).fill(false));
  });

  test('one event reaches each listener of the current page once after two reloads', async () => {
    const listen = () => app.evaluate(`(() => {
      const ipc = window.__TENURIST_IPC__;
      window.__heard = [];
      const subscriptions = [];
      for (let i = 0; i < 5; i++) {
        const handler = ipc.transformCallback((event) => window.__heard.push([i, event.payload]));
        subscriptions.push(ipc.invoke('plugin:event|listen', { event: 'e2e-ping', handler }, ipc.invokeKey));
      }
      return Promise.all(subscriptions).then(() => true);
    })()`);
    await listen();
    await app.navigate();
    await listen();
    await app.navigate();
    await listen();
    assert.deepEqual(await app.invoke('plugin:event|emit', { event: 'e2e-ping', payload: 7 }), { ok: true, value: null });
    // The host delivers the callbacks before it answers the emit.
    assert.deepEqual(await app.evaluate('window.__heard'), [[0, 7], [1, 7], [2, 7], [3, 7], [4, 7]]);
  });
});

describe('native calls that do not return', () => {
  test('stuck calls leave the other commands answerable, and closing the window ends the program at once', async () => {
    const app = await launchApp({ program });
    const release = join(folder, 'release');
    try {
      // More stuck calls than the machine has workers to begin with.
      await startCalls(app, '__waiting', 24, `wait:${release}`);
      await startCalls(app, '__stuck', 4, 'stuck');
      assert.deepEqual(await withinGuard(app, 'get_app_version', {}), {
        ok: true, value: { version: '1.0.1', build_number: '1', platform: 'linux' },
      });
      assert.deepEqual(await withinGuard(app, 'is_valid', { szGeometry: 'bad' }), { ok: true, value: false });
      assert.equal(await app.evaluate('window.__waitingSettled'), 0, 'the waiting calls are still waiting');
      writeFileSync(release, '');
      assert.deepEqual(await app.evaluate('window.__waiting'), new Array(24).fill(true));
      assert.equal(await app.evaluate('window.__stuckSettled'), 0);
    } finally {
      // Closing the window (SIGTERM closes it like the user does) with four
      // calls stuck for good.
      const started = Date.now();
      app.child.kill('SIGTERM');
      let timer;
      const ended = await Promise.race([
        new Promise((resolve) => app.child.once('exit', () => resolve(true))),
        new Promise((resolve) => (timer = setTimeout(() => resolve(false), HANG_MS))),
      ]);
      clearTimeout(timer);
      if (!ended) app.child.kill('SIGKILL');
      const seconds = (Date.now() - started) / 1000;
      await app.close();
      assert.ok(ended, `the program still ran ${seconds} s after its window closed`);
      assert.equal(app.child.exitCode, 0);
    }
  });
});

describe('arguments nested too deep', () => {
  let app;
  before(async () => {
    app = await launchApp({ program });
  });
  after(async () => {
    if (app) assert.equal(await app.close(), 0, 'the program survived and ends normally');
  });

  test('100 000 levels are refused with an error reply by plugin and host commands alike', async () => {
    const deep = (inner) => '['.repeat(100000) + inner + ']'.repeat(100000);
    const cases = [
      ['plugin:event|emit', `{"event":"e2e-deep","payload":${deep('1')}}`],
      ['plugin:log|log', `{"level":3,"message":"m","location":${deep('"x"')}}`],
      ['plugin:dialog|message', `{"message":"m","title":${deep('"t"')}}`],
      ['is_valid', `{"szGeometry":${deep('"g"')}}`],
      ['get_app_version', `{"unused":${'{"a":'.repeat(100000)}1${'}'.repeat(100000)}}`],
    ];
    for (const [command, text] of cases) {
      // The page's own JSON.stringify cannot write such text; an attacker's
      // script hands the bridge the raw text instead.
      const reply = await app.evaluate(`(() => {
        const ipc = window.__TENURIST_IPC__;
        const stringify = JSON.stringify;
        const raw = ${JSON.stringify(text)};
        JSON.stringify = (value, replacer) => (value && value.raw === raw ? raw : stringify(value, replacer));
        const call = ipc.invoke(${JSON.stringify(command)}, { raw }, ipc.invokeKey);
        JSON.stringify = stringify;
        return call.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      })()`);
      assert.deepEqual(reply, {
        ok: false, error: { code: 'invalid_args', message: `invalid JSON arguments for command ${command}: nested deeper than 128 levels` },
      }, command);
    }
    assert.equal((await app.invoke('get_app_version', {})).value.version, '1.0.1');
    assert.deepEqual(await app.invoke('plugin:event|emit', { event: 'e2e-deep', payload: [[1]] }), { ok: true, value: null });
  });
});

test('without a display the program reports a failed start and ends with 101', async () => {
  const home = mkdtempSync(join(tmpdir(), 'tenurist-nodisplay-'));
  try {
    const child = spawn(program, [], {
      env: { PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: home, QTWEBENGINE_DISABLE_SANDBOX: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const [code, signal] = await new Promise((resolve) => child.once('exit', (c, s) => resolve([c, s])));
    assert.equal(signal, null, `ended by ${signal}: ${stderr}`);
    assert.equal(code, 101, stderr);
    assert.match(stderr, /^Failed to setup app: .+/m);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

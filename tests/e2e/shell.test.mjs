// The window shell as the page sees it: the served files, the bridge, the
// grant and the plugins, in one running program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { artifactDir, launchApp, waitFor } from './driver.mjs';

const assetDir = process.env.TENURIST_ASSET_DIR;
let app;

before(async () => {
  app = await launchApp();
});

after(async () => {
  if (app) assert.equal(await app.close(), 0, 'the program ends normally when its window closes');
});

// The file the host must answer a path with: the path itself, + ".html",
// + "/index.html", else the start page.
function expectedFile(path) {
  let name = decodeURIComponent(path.endsWith('/') ? path.slice(0, -1) : path).slice(1);
  if (name === '') name = 'index.html';
  const isFile = (candidate) => existsSync(join(assetDir, candidate)) && statSync(join(assetDir, candidate)).isFile();
  return [name, `${name}.html`, `${name}/index.html`].find(isFile) ?? 'index.html';
}

function xhr(path) {
  return app.evaluate(`new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', ${JSON.stringify(path)});
    request.onload = () => resolve({ status: request.status, type: request.getResponseHeader('content-type'), body: request.responseText });
    request.onerror = () => reject('request failed');
    request.send();
  })`);
}

describe('window', () => {
  test('is titled Tenurist and opens at 1200 x 800', async () => {
    assert.deepEqual(await app.invoke('plugin:window|title', {}), { ok: true, value: 'Tenurist' });
    assert.deepEqual(await app.evaluate('[window.innerWidth, window.innerHeight]'), [1200, 800]);
    assert.equal(await app.evaluate('location.href'), 'tenurist://app/');
    assert.equal(await app.evaluate('window.isSecureContext'), true);
  });

  test('carries the application icon, which the page gets as its favicon too', async () => {
    // The top-level window (Qt's hidden leader window carries the same name).
    const tree = execFileSync('xwininfo', ['-display', app.display.display, '-root', '-tree'], { encoding: 'utf8' });
    const [, id] = tree.match(/^\s*(0x[0-9a-f]+) "Tenurist": \("tenurist" "Tenurist"\)/m) ?? [];
    assert.ok(id, tree);
    const icon = execFileSync('xprop', ['-display', app.display.display, '-id', id, '_NET_WM_ICON'], { encoding: 'utf8' });
    for (const size of [16, 32, 48]) assert.match(icon, new RegExp(`Icon \\(${size} x ${size}\\)`));

    const favicon = await app.evaluate(`new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', '/favicon.ico');
      request.responseType = 'arraybuffer';
      request.onload = () => resolve({ type: request.getResponseHeader('content-type'), head: Array.from(new Uint8Array(request.response, 0, 4)) });
      request.onerror = () => reject('request failed');
      request.send();
    })`);
    assert.equal(favicon.type, 'image/x-icon');
    assert.deepEqual(favicon.head, [0, 0, 1, 0], 'an icon file, not the start page');
  });

  test('a screenshot of the start page is kept with the test artefacts', async () => {
    const file = await app.screenshot(join(artifactDir, 'start-page.png'));
    assert.ok(readFileSync(file).subarray(1, 4).equals(Buffer.from('PNG')));
  });
});

describe('embedded files', () => {
  const paths = ['/', '/index.html', '/main', '/project/list/', '/project', '/no/such/page', '/%69ndex.html'];
  for (const path of paths) {
    test(`${path} is answered from the table`, async () => {
      const reply = await xhr(path);
      assert.equal(reply.status, 200);
      const file = expectedFile(path);
      assert.equal(reply.body, readFileSync(join(assetDir, file), 'utf8'), `served ${file}`);
      if (file.endsWith('.html')) assert.match(reply.type, /^text\/html/);
    });
  }

  test('each fallback step leaves a debug record in the log', async () => {
    await xhr('/no/such/page');
    const log = readFileSync(app.folders.logFile, 'utf8');
    assert.match(log, /^\[[-\d]+\]\[[:\d]+\]\[asset\]\[DEBUG\] .*no\/such\/page.*$/m);
  });

  test('the application shell answers its own addresses after navigation', async () => {
    // Signed in with the project module (no token: nothing is asked of a server),
    // so the pages keep the user instead of sending him to the login page.
    await app.evaluate(`localStorage.setItem('register_store_data',
      JSON.stringify({ userInfo: { uid: 1 }, userPermissions: { 1: 15, 2: 15 } })); true`);
    for (const path of ['/main', '/project/list/']) {
      await app.navigate(`tenurist://app${path}`);
      assert.equal(await app.evaluate('location.pathname'), path);
      const served = await xhr(path);
      assert.equal(await app.evaluate('document.documentElement.outerHTML.length > 0'), true);
      assert.equal(served.status, 200);
    }
    await app.evaluate(`localStorage.removeItem('register_store_data'); true`);
    await app.navigate('tenurist://app/');
  });
});

describe('host commands', () => {
  test('get_app_version resolves with the version record, keys in order', async () => {
    const reply = await app.invoke('get_app_version', {});
    assert.equal(reply.ok, true);
    assert.deepEqual(Object.keys(reply.value), ['version', 'build_number', 'platform']);
    assert.equal(reply.value.version, '1.0.1');
    assert.equal(reply.value.build_number, '1');
  });

  test('argument errors reject with the exact text', async () => {
    assert.deepEqual(await app.invoke('is_valid', {}), {
      ok: false,
      error: 'invalid args `szGeometry` for command `is_valid`: command is_valid missing required key szGeometry',
      code: 'invalid_args',
    });
  });

  test('unknown names reject as not found', async () => {
    for (const name of ['no_such_command', 'IS_VALID', 'is_valid ', 'read_sh']) {
      assert.deepEqual(await app.invoke(name, {}), { ok: false, error: `Command ${name} not found`, code: 'not_found' });
    }
  });

  test('concurrent calls each get their own answer', async () => {
    const replies = await app.evaluate(`(() => {
      const ipc = window.__TENURIST_IPC__;
      const call = (name, args) => ipc.invoke(name, args, ipc.invokeKey).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
      const calls = [];
      for (let i = 0; i < 8; i++) {
        calls.push(call('is_valid', {}), call('difference', { szGeometry1: 'x' }), call('get_app_version', {}),
                   call('plugin:app|identifier', {}), call('buffer_round', { szGeometry: 'g', dDistance: 1, nQuadSegs: 8.5 }));
      }
      return Promise.all(calls);
    })()`);
    assert.equal(replies.length, 40);
    for (let i = 0; i < replies.length; i += 5) {
      assert.match(replies[i].e.message, /for command `is_valid`: command is_valid missing required key szGeometry$/);
      assert.match(replies[i + 1].e.message, /^invalid args `szGeometry2` for command `difference`/);
      assert.equal(replies[i + 2].v.version, '1.0.1');
      assert.equal(replies[i + 3].v, 'com.quarvo.vqz');
      assert.deepEqual(replies[i + 4].e, {
        code: 'invalid_args',
        message: 'invalid args `nQuadSegs` for command `buffer_round`: invalid type: floating point `8.5`, expected i32',
      });
    }
  });

  test('a byte payload reaches a host command as bytes', async () => {
    const reply = await app.evaluate(`(() => {
      const ipc = window.__TENURIST_IPC__;
      return ipc.invoke('is_valid', new Uint8Array([1, 2, 3]), ipc.invokeKey).then(() => 'resolved', (e) => e.message);
    })()`);
    assert.equal(reply, 'invalid args `szGeometry` for command `is_valid`: command is_valid expected a value for key szGeometry but the IPC call used a bytes payload');
  });

  test('calls made while the page is still loading are answered', async () => {
    await app.session.send('Page.enable');
    const { identifier } = await app.session.send('Page.addScriptToEvaluateOnNewDocument', {
      // Runs before the shell's own scripts, so it calls at the first chance the
      // page gets: long before the web channel has connected.
      source: `window.__earlyCall = new Promise((resolve) => {
        const attempt = () => {
          const ipc = window.__TENURIST_IPC__;
          if (!ipc) return setTimeout(attempt, 0);
          resolve(ipc.invoke('plugin:app|name', {}, ipc.invokeKey));
        };
        attempt();
      });`,
    });
    try {
      await app.navigate();
      assert.equal(await app.evaluate('window.__earlyCall'), 'Tenurist');
    } finally {
      await app.session.send('Page.removeScriptToEvaluateOnNewDocument', { identifier });
    }
  });

  test('a call with another invoke key gets no reply', async () => {
    const result = await app.evaluate(`(async () => {
      const ipc = window.__TENURIST_IPC__;
      let settled = false;
      ipc.invoke('plugin:app|version', {}, 'not-the-key').then(() => (settled = true), () => (settled = true));
      const name = await ipc.invoke('plugin:app|name', {}, ipc.invokeKey);
      return { name, settled };
    })()`);
    assert.deepEqual(result, { name: 'Tenurist', settled: false });
    assert.match(app.output.stderr, /wrong invoke key/);
  });

  test('the bridge object cannot be replaced by the page', async () => {
    const result = await app.evaluate(`(() => {
      const before = window.__TENURIST_IPC__;
      try { window.__TENURIST_IPC__ = {}; } catch {}
      try { before.invoke = null; } catch {}
      return window.__TENURIST_IPC__ === before && typeof before.invoke === 'function' &&
        !Object.keys(window).includes('__TENURIST_IPC__');
    })()`);
    assert.equal(result, true);
  });
});

describe('plugin commands', () => {
  test('commands outside the grant are refused by the ACL', async () => {
    for (const name of ['plugin:window|set_title', 'plugin:window|close', 'plugin:shell|execute', 'plugin:fs|nope']) {
      assert.deepEqual(await app.invoke(name, { title: 'x' }), { ok: false, error: `Command ${name} not allowed by ACL`, code: 'not_allowed' });
    }
  });

  test('granted commands no page calls say they are not supported', async () => {
    assert.deepEqual(await app.invoke('plugin:menu|new', {}), {
      ok: false,
      error: 'plugin:menu|new is not supported by this shell',
      code: 'plugin_failed',
    });
  });

  test('application information', async () => {
    const answers = {};
    for (const name of ['name', 'version', 'identifier']) answers[name] = (await app.invoke(`plugin:app|${name}`, {})).value;
    assert.deepEqual(answers, { name: 'Tenurist', version: '1.0.1', identifier: 'com.quarvo.vqz' });
  });

  test('page log records land in the log file with the line format', async () => {
    const marker = `e2e-${Date.now()}`;
    assert.deepEqual(await app.invoke('plugin:log|log', { level: 4, message: `${marker} warn`, location: 'e2e@here' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:log|log', { level: 1, message: `${marker} trace` }), { ok: true, value: null });
    assert.equal((await app.invoke('plugin:log|log', { level: 9, message: 'x' })).ok, false);
    const log = readFileSync(app.folders.logFile, 'utf8');
    assert.match(log, new RegExp(`^\\[\\d{4}-\\d{2}-\\d{2}\\]\\[\\d{2}:\\d{2}:\\d{2}\\]\\[e2e@here\\]\\[WARN\\] ${marker} warn$`, 'm'));
    assert.match(log, new RegExp(`^\\[\\d{4}-\\d{2}-\\d{2}\\]\\[\\d{2}:\\d{2}:\\d{2}\\]\\[webview\\]\\[TRACE\\] ${marker} trace$`, 'm'));
    assert.match(app.output.stdout, new RegExp(`\\[WARN\\] ${marker} warn`));
  });

  test('files below the cache folder can be written and read; others are refused', async () => {
    const cache = (await app.invoke('plugin:path|resolve_directory', { directory: 'appCache' })).value;
    assert.equal(cache, app.folders.cache);
    const dir = `${cache}/tiles/3/4`;
    const file = `${dir}/5.png`;
    const data = Buffer.from([0, 1, 2, 250, 255]).toString('base64');
    assert.deepEqual(await app.invoke('plugin:fs|exists', { path: file }), { ok: true, value: false });
    assert.deepEqual(await app.invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:fs|write_file', { path: file, data }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:fs|exists', { path: file }), { ok: true, value: true });
    assert.deepEqual(await app.invoke('plugin:fs|read_file', { path: file }), { ok: true, value: data });

    for (const outside of [`${app.folders.home}/secret.txt`, `${cache}/../../secret.txt`, 'relative.txt']) {
      const forbidden = { ok: false, error: `forbidden path: ${outside}`, code: 'refused' };
      assert.deepEqual(await app.invoke('plugin:fs|write_file', { path: outside, data }), forbidden);
      assert.deepEqual(await app.invoke('plugin:fs|read_file', { path: outside }), forbidden);
    }
    assert.equal(existsSync(`${app.folders.home}/secret.txt`), false);
  });

  test('HTTP requests outside the four back ends are refused before any traffic', async () => {
    for (const url of ['https://example.com/', 'ftp://127.0.0.1:18080/x', 'http://127.0.0.1:1/x']) {
      assert.deepEqual(await app.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url } }), {
        ok: false,
        error: `url not allowed on the configured scope: ${url}`,
        code: 'refused',
      });
    }
  });

  test('programs are never started through the opener', async () => {
    const program = `${app.folders.cache}/update.exe`;
    assert.deepEqual(await app.invoke('plugin:opener|open_path', { path: program }), {
      ok: false,
      error: `opening programs is not supported by this shell: ${program}`,
      code: 'plugin_failed',
    });
    const elsewhere = `${app.folders.home}/notes.txt`;
    assert.deepEqual(await app.invoke('plugin:opener|open_path', { path: elsewhere }), {
      ok: false,
      error: `Not allowed to open path ${elsewhere}`,
      code: 'refused',
    });
    assert.deepEqual(await app.invoke('plugin:shell|open', { path: 'file:///etc/passwd' }), {
      ok: false,
      error: 'Scope not defined for shell open: file:///etc/passwd',
      code: 'refused',
    });
  });

  test('events reach listeners until they unlisten', async () => {
    const result = await app.evaluate(`(async () => {
      const ipc = window.__TENURIST_IPC__;
      const seen = [];
      const handler = ipc.transformCallback((event) => seen.push(event));
      const eventId = await ipc.invoke('plugin:event|listen', { event: 'e2e-ping', target: { kind: 'Any' }, handler }, ipc.invokeKey);
      await ipc.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } }, ipc.invokeKey);
      await ipc.invoke('plugin:event|emit', { event: 'other', payload: { n: 2 } }, ipc.invokeKey);
      await ipc.invoke('plugin:event|unlisten', { event: 'e2e-ping', eventId }, ipc.invokeKey);
      await ipc.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 3 } }, ipc.invokeKey);
      return { eventId, seen };
    })()`);
    assert.deepEqual(result.seen, [{ event: 'e2e-ping', id: result.eventId, payload: { n: 1 } }]);
  });

  test('page notifications go to the host', async () => {
    const marker = `note-${Date.now()}`;
    assert.equal(await app.evaluate('Notification.permission'), 'granted');
    await app.evaluate(`new Notification('${marker}', { body: 'body text' }); true`);
    // The notification call is queued behind this one on the same bridge.
    await app.invoke('plugin:app|name', {});
    await app.invoke('plugin:app|name', {});
    assert.match(readFileSync(app.folders.logFile, 'utf8'), new RegExp(`\\[notification\\]\\[INFO\\] ${marker}: body text`));
  });
});

// Last, since it leaves the application's origin: a page from anywhere else
// must not see the bridge or the run's key.
describe('other origins', () => {
  test('a page the window is sent to from elsewhere gets no bridge', async () => {
    const server = createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const url = `http://127.0.0.1:${server.address().port}/`;
      await app.evaluate(`location.href = ${JSON.stringify(url)}; true`);
      await waitFor('the other page', () => app.evaluate(`location.href === ${JSON.stringify(url)} && document.readyState === 'complete'`));
      assert.equal(await app.evaluate('typeof window.__TENURIST_IPC__'), 'undefined');
    } finally {
      server.close();
    }
  });
});

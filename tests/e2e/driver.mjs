// Starts the real program on a private X display with a fresh home folder and
// drives its page over the DevTools protocol. Shared by the end-to-end tests.
//
//   const app = await launchApp();            // or launchApp({ home }) to reuse one
//   await app.evaluate('document.title');
//   await app.invoke('get_app_version', {});  // { ok, value } or { ok: false, error, code }
//   await app.click('button.send');           // a real mouse click on the element's centre
//   await app.type('#login-phone', '138...'); // focus by click, then typed text
//   await app.press('Escape');                // a key on the focused element
//   await app.close();                        // exit code
//
// Needs node --experimental-websocket (Node 20's global WebSocket).
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { HANG_MS } from '../limits.mjs';

export const executable = process.env.TENURIST_EXE;
export const artifactDir = process.env.TENURIST_ARTIFACT_DIR ?? join(tmpdir(), 'tenurist-e2e-artifacts');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// `timeoutMs` only ends a wait that would go on for ever (see HANG_MS).
// A probe that throws an error with `final` set ends the wait at once.
export async function waitFor(what, probe, timeoutMs = HANG_MS) {
  const until = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < until) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      if (error.final) throw new Error(`gave up waiting for ${what}: ${error.message}`);
      lastError = error;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

// Xvfb picks a free display itself and reports it on the descriptor we give it.
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return {
    display,
    async stop() {
      if (xvfb.exitCode !== null || xvfb.signalCode !== null) return;
      xvfb.kill('SIGTERM');
      await new Promise((resolve) => xvfb.once('exit', resolve));
    },
  };
}

export function freshHome(label = 'run') {
  mkdirSync(artifactDir, { recursive: true });
  return mkdtempSync(join(tmpdir(), `tenurist-${label}-`));
}

// The per-user folders the program derives from the home folder below.
export function userFolders(home) {
  const data = join(home, '.local/share/com.quarvo.vqz');
  return {
    home,
    data,
    cache: join(home, '.cache/com.quarvo.vqz'),
    logFile: join(data, 'logs/Tenurist.log'),
    download: join(home, 'Downloads'),
  };
}

// Key codes of the keys that the tests press.
const KEY_CODES = { Escape: 27, Backspace: 8, Enter: 13 };

export class CdpSession {
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    socket.addEventListener('message', (event) => {
      const message = JSON.parse(event.data);
      const call = this.pending.get(message.id);
      if (!call) return;
      this.pending.delete(message.id);
      if (message.error) call.reject(new Error(`${message.error.message} (${message.error.code})`));
      else call.resolve(message.result);
    });
    this.closed = false;
    socket.addEventListener('close', () => {
      this.closed = true;
      for (const call of this.pending.values()) call.reject(new Error('DevTools connection closed'));
      this.pending.clear();
    });
  }

  static async connect(url) {
    const socket = new WebSocket(url);
    await new Promise((resolve, reject) => {
      socket.addEventListener('open', resolve, { once: true });
      socket.addEventListener('error', () => reject(new Error(`cannot connect to ${url}`)), { once: true });
    });
    return new CdpSession(socket);
  }

  send(method, params = {}) {
    // A closed WebSocket drops what is sent on it without a word: the call
    // would wait for an answer for ever.
    if (this.closed || this.socket.readyState >= WebSocket.CLOSING) {
      return Promise.reject(new Error('DevTools connection closed'));
    }
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  close() {
    this.socket.close();
  }
}

export class App {
  constructor(child, session, folders, output, display, ownHome) {
    this.ownHome = ownHome;
    this.child = child;
    this.session = session;
    this.folders = folders;
    this.output = output;
    this.display = display;
  }

  // The value of `expression` (awaited when it is a promise); throws with the
  // thrown or rejected value's text.
  async evaluate(expression) {
    const result = await this.session.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (result.exceptionDetails) {
      const thrown = result.exceptionDetails.exception;
      const text = thrown?.value !== undefined ? thrown.value : thrown?.description ?? result.exceptionDetails.text;
      const error = new Error(typeof text === 'string' ? text : JSON.stringify(text));
      error.value = thrown?.value;
      throw error;
    }
    return result.result.value;
  }

  // One bridge call exactly as page code makes it: { ok: true, value }, or
  // { ok: false, error, code } with the failure's message and code.
  async invoke(command, args) {
    return this.evaluate(`(() => {
      const ipc = window.__TENURIST_IPC__;
      return ipc.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}, ipc.invokeKey)
        .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: error.message, code: error.code }));
    })()`);
  }

  // PNG of the window, or of `clip` ({x, y, width, height} in CSS pixels);
  // written to `path` when one is given.
  async screenshot(path, clip) {
    const { data } = await this.session.send('Page.captureScreenshot', {
      format: 'png',
      ...(clip && { clip: { ...clip, scale: 1 } }),
    });
    const png = Buffer.from(data, 'base64');
    if (path) writeFileSync(path, png);
    return path ?? png;
  }

  // `evaluate` for the waits below: once the program has ended, the page will
  // never come, so the wait gives up at once.
  async look(expression) {
    if (!this.running) {
      throw Object.assign(new Error(`the program ended (${this.child.exitCode ?? this.child.signalCode})`), { final: true });
    }
    return this.evaluate(expression);
  }

  // Waits until `expression` is truthy in the page and gives its value.
  async waitForValue(what, expression, timeoutMs = HANG_MS) {
    return waitFor(what, () => this.look(expression), timeoutMs);
  }

  // The centre of the first visible element matching `selector` (and, with
  // `text`, whose trimmed text is exactly that), scrolled into view, once no
  // busy overlay (the page's loading overlay) lies over that point: a click
  // there would land on the overlay, as a user's would. The point must hold
  // still over two looks: a list that lays itself out again just after a row
  // opened moves its buttons from under a pointer that is already on its way.
  async centreOf(selector, text) {
    let last = null;
    const settled = (found) => {
      const same = found && last && found.x === last.x && found.y === last.y;
      last = found;
      return same ? found : null;
    };
    return waitFor(
      `a visible ${selector}${text === undefined ? '' : ` reading "${text}"`} holding still`,
      async () => settled(await this.look(`(() => {
        const wanted = ${JSON.stringify(text ?? null)};
        for (const element of document.querySelectorAll(${JSON.stringify(selector)})) {
          if (wanted !== null && element.textContent.trim() !== wanted) continue;
          element.scrollIntoView({ block: 'center', inline: 'center' });
          const box = element.getBoundingClientRect();
          if (box.width === 0 || box.height === 0) continue;
          const x = box.x + box.width / 2;
          const y = box.y + box.height / 2;
          const busy = document.elementFromPoint(x, y)?.closest('[aria-busy="true"]');
          if (busy && !busy.contains(element)) return null;
          return { x, y };
        }
        return null;
      })()`)),
    );
  }

  // A left click as the user makes it: the pointer moves there, presses and releases.
  async click(selector, { text } = {}) {
    const { x, y } = await this.centreOf(selector, text);
    await this.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.session.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 });
    }
  }

  // A key pressed and released on the focused element, as the keyboard sends it.
  async press(key) {
    const keyCode = KEY_CODES[key];
    for (const type of ['rawKeyDown', 'keyUp']) {
      await this.session.send('Input.dispatchKeyEvent', { type, key, code: key, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
    }
  }

  // Clicks into the field and types `text` at the caret, as the keyboard would.
  async type(selector, text) {
    await this.click(selector);
    await this.session.send('Input.insertText', { text });
  }

  // Waits for the page at `urlPrefix` to finish loading with the bridge in place.
  async waitForPage(timeoutMs = HANG_MS) {
    await waitFor(
      'the page and its bridge',
      () => this.look(`document.readyState === 'complete' && typeof window.__TENURIST_IPC__ === 'object'`),
      timeoutMs,
    );
  }

  // Loads `url` (or reloads the page) and waits until the new document is
  // complete with its bridge.
  async navigate(url = null) {
    await this.evaluate(`window.__tenuristOldDocument = true;
      ${url === null ? 'location.reload()' : `location.href = ${JSON.stringify(url)}`}; true`);
    await waitFor(
      'the new document',
      () => this.look(`!window.__tenuristOldDocument && document.readyState === 'complete' &&
        typeof window.__TENURIST_IPC__ === 'object'`),
    );
  }

  // Whether the program has not ended yet (by itself or by a signal).
  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  // Closes the window the way the system does (SIGTERM), returns the exit code.
  // The DevTools connection ends only after the program: ending it first would
  // lift what a test set through it (a network cut off, say) while the page
  // still saves and syncs on its way out.
  async close() {
    if (this.running) {
      this.child.kill('SIGTERM');
      await new Promise((resolve) => this.child.once('exit', resolve));
    }
    this.session.close();
    await this.display?.stop();
    if (this.ownHome) rmSync(this.folders.home, { recursive: true, force: true });
    return this.child.exitCode;
  }
}

// The login page once its form takes input. The form is prerendered, so it is
// in the document before the page's code has taken it over, and inert until then.
export const LOGIN_FORM_READY =
  "location.pathname === '/' && document.querySelector('.login')?.inert === false && !!document.querySelector('#login-phone')";

// Starts the program. `home` reuses a home folder (for restarts; the caller
// removes it), otherwise a fresh one is made and removed on close; `env` adds
// variables; `program` starts another copy of the executable. The program's
// stdout and stderr are collected in app.output.
export async function launchApp({ home, env = {}, display, program = executable } = {}) {
  if (!program) throw new Error('TENURIST_EXE is not set');
  const ownHome = !home;
  home ??= freshHome();
  const ownDisplay = display ? null : await startDisplay();
  const port = await freePort();
  const folders = userFolders(home);
  mkdirSync(folders.download, { recursive: true });
  const runtimeDir = join(home, '.runtime');
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const child = spawn(program, [], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_RUNTIME_DIR: runtimeDir,
      DISPLAY: display ?? ownDisplay.display,
      QT_QPA_PLATFORM: 'xcb',
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--ignore-gpu-blocklist',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => (output.stdout += chunk));
  child.stderr.on('data', (chunk) => (output.stderr += chunk));
  let session;
  try {
    const target = await waitFor(
      'the page target',
      async () => {
        if (child.exitCode !== null || child.signalCode !== null) {
          throw Object.assign(new Error(`program ended with ${child.exitCode ?? child.signalCode}: ${output.stderr}`), { final: true });
        }
        const targets = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
        return targets.find((t) => t.type === 'page' && t.url.startsWith('tenurist://app/'));
      },
    );
    session = await CdpSession.connect(target.webSocketDebuggerUrl);
    const app = new App(child, session, folders, output, ownDisplay, ownHome);
    await app.waitForPage();
    return app;
  } catch (error) {
    session?.close();
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await new Promise((resolve) => child.once('exit', resolve));
    }
    await ownDisplay?.stop();
    if (ownHome) rmSync(home, { recursive: true, force: true });
    throw error;
  }
}

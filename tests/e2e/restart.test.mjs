// What the program keeps between runs: the web view's storage, and the log file
// with its start-up size rule.
import assert from 'node:assert/strict';
import { readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { test } from 'node:test';

import { freshHome, launchApp, startDisplay } from './driver.mjs';

test('local storage and IndexedDB survive a restart; a large log file is begun anew', async () => {
  const display = await startDisplay();
  const home = freshHome('restart');
  const marker = `kept-${Date.now()}`;
  try {
    const first = await launchApp({ home, display: display.display });
    await first.evaluate(`localStorage.setItem('token', '${marker}'); true`);
    await first.evaluate(`new Promise((resolve, reject) => {
      const open = indexedDB.open('http-cache', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('api-cache');
      open.onerror = () => reject(String(open.error));
      open.onsuccess = () => {
        const tx = open.result.transaction('api-cache', 'readwrite');
        tx.objectStore('api-cache').put('${marker}', 'entry');
        tx.oncomplete = () => { open.result.close(); resolve(true); };
        tx.onerror = () => reject(String(tx.error));
      };
    })`);
    await first.invoke('plugin:log|log', { level: 3, message: `${marker} first run` });
    assert.equal(await first.close(), 0);

    // Over 40000 bytes at start: the file is deleted and a new one begun.
    const logFile = first.folders.logFile;
    writeFileSync(logFile, `${'x'.repeat(40000)}\n`);

    const second = await launchApp({ home, display: display.display });
    try {
      assert.equal(await second.evaluate(`localStorage.getItem('token')`), marker);
      const stored = await second.evaluate(`new Promise((resolve, reject) => {
        const open = indexedDB.open('http-cache', 1);
        open.onerror = () => reject(String(open.error));
        open.onsuccess = () => {
          const get = open.result.transaction('api-cache').objectStore('api-cache').get('entry');
          get.onsuccess = () => resolve(get.result ?? null);
          get.onerror = () => reject(String(get.error));
        };
      })`);
      assert.equal(stored, marker);
      await second.invoke('plugin:log|log', { level: 3, message: `${marker} second run` });
      const log = readFileSync(logFile, 'utf8');
      assert.ok(!log.includes('xxxx'), 'the oversized log file was replaced');
      assert.match(log, new RegExp(`${marker} second run`));
    } finally {
      assert.equal(await second.close(), 0);
    }

    // At or under the limit the file is kept and appended to.
    const size = statSync(logFile).size;
    assert.ok(size <= 40000);
    const third = await launchApp({ home, display: display.display });
    await third.invoke('plugin:log|log', { level: 3, message: `${marker} third run` });
    await third.close();
    const kept = readFileSync(logFile, 'utf8');
    assert.match(kept, new RegExp(`${marker} second run[^]*${marker} third run`));
  } finally {
    await display.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

// The web engine writes local storage some seconds after each write, at the
// latest while it is torn down after the window closed; a page still busy then
// (its stores' cipher workers, say) makes that teardown slow, and ending the
// process before it is done would lose what was stored last.
test('a login stored just before the window closes survives a busy page', async () => {
  const display = await startDisplay();
  const home = freshHome('restart-busy');
  const marker = `late-${Date.now()}`;
  try {
    const first = await launchApp({ home, display: display.display });
    await first.evaluate(`(() => {
      const spin = URL.createObjectURL(new Blob(['const end = Date.now() + 8000; while (Date.now() < end);']));
      for (let i = 0; i < 2 * navigator.hardwareConcurrency; i++) new Worker(spin);
      localStorage.setItem('token', '${marker}');
      return true;
    })()`);
    assert.equal(await first.close(), 0);

    const second = await launchApp({ home, display: display.display });
    try {
      assert.equal(await second.evaluate(`localStorage.getItem('token')`), marker);
    } finally {
      assert.equal(await second.close(), 0);
    }
  } finally {
    await display.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

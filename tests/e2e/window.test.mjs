// The window's close: the host asks the page first and waits a bounded time
// for its answer.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp, waitFor } from './driver.mjs';

const OVERDUE = 'the page did not answer the close request in time';
// The program's exit code (or the signal that ended it), once it has ended.
const ended = (app) => waitFor('the program to end', () => (app.running ? null : { code: app.child.exitCode ?? app.child.signalCode }));

// A listener of the close question beside the page's own, as another part of
// the page would register one: it records each question and answers it as
// window.__closeAnswer says ("close", "stay", or nothing at all).
const listenToCloseQuestions = (app, answer) => app.evaluate(`(async () => {
  const ipc = window.__TENURIST_IPC__;
  window.__closeAnswer = ${JSON.stringify(answer)};
  window.__closeQuestions = [];
  const handler = ipc.transformCallback(({ id, payload }) => {
    window.__closeQuestions.push(payload);
    if (!window.__closeAnswer) return;
    ipc.invoke('plugin:event|emit', { event: 'tenurist://close-answer',
      payload: { question: payload.question, listener: id, answer: window.__closeAnswer } }, ipc.invokeKey);
  });
  await ipc.invoke('plugin:event|listen', { event: 'tenurist://close-requested', handler }, ipc.invokeKey);
  return true;
})()`);

describe('closing the window', () => {
  test('the page that does not object lets it close at once', async () => {
    const app = await launchApp();
    try {
      await listenToCloseQuestions(app, 'close');
    } finally {
      assert.equal(await app.close(), 0);
    }
    assert.ok(!app.output.stderr.includes(OVERDUE), 'both the page and the listener answered');
  });

  describe('a page part that answers "stay"', () => {
    let app;
    before(async () => {
      app = await launchApp();
      await listenToCloseQuestions(app, 'stay');
    });
    // Also after the program has ended: its display and home folder go with it.
    after(async () => {
      await app?.close();
    });

    test('keeps the window until it agrees; each close asks anew', async () => {
      app.child.kill('SIGTERM');
      const [first] = await app.waitForValue('the close question', 'window.__closeQuestions.length === 1 && window.__closeQuestions');
      assert.equal(first.timeoutMs, 15000, 'the question says how long the host waits');
      // The window is still there: the page answers calls, and a second close
      // asks again (kept by "stay" too, so that the page can still be read).
      assert.equal((await app.invoke('get_app_version', {})).value.version, '1.0.1');
      app.child.kill('SIGTERM');
      const questions = await app.waitForValue('the second question', 'window.__closeQuestions.length === 2 && window.__closeQuestions');
      assert.ok(questions[1].question > first.question);
      assert.ok(app.running, 'the second "stay" keeps the window too');
      // Once it agrees, the next close closes it.
      await app.evaluate(`window.__closeAnswer = 'close'; true`);
      app.child.kill('SIGTERM');
      assert.deepEqual(await ended(app), { code: 0 });
      assert.ok(!app.output.stderr.includes(OVERDUE));
    });
  });

  test('a page that does not answer holds it only for the bound', async () => {
    const app = await launchApp();
    try {
      await listenToCloseQuestions(app, null);
      app.child.kill('SIGTERM');
      await app.waitForValue('the close question', 'window.__closeQuestions.length === 1');
      // The bound is 15 s; the wait here is only the hang limit.
      assert.deepEqual(await ended(app), { code: 0 });
      assert.match(app.output.stderr, new RegExp(OVERDUE));
    } finally {
      await app.close();
    }
  });
});

// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBindPoller, type BindState } from './bindPolling';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

describe('binding status polling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function poller(answers: Array<unknown | Error>) {
    const states: BindState[] = [];
    const errors: unknown[] = [];
    let calls = 0;
    const p = createBindPoller({
      check: async () => {
        const answer = answers[Math.min(calls++, answers.length - 1)];
        if (answer instanceof Error) throw answer;
        return answer;
      },
      onState: (s) => states.push(s),
      onError: (e) => errors.push(e)
    });
    return { p, states, errors, calls: () => calls };
  }

  it('false, false, true: QR after the first answer, bound after the third, then no request', async () => {
    const { p, states, calls } = poller([false, false, true]);
    p.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(states).toEqual(['unbound']);
    await vi.advanceTimersByTimeAsync(3500 * 2);
    expect(states).toEqual(['unbound', 'unbound', 'bound']);
    await vi.advanceTimersByTimeAsync(3500 * 5);
    expect(calls()).toBe(3);
    expect(p.running).toBe(false);
  });

  it.each([
    ['an object', { bound: true }],
    ['a number', 1],
    ['a failed request', new Error('down')]
  ])('%s stops polling after that one answer', async (_name, answer) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { p, states, calls } = poller([answer]);
    p.start();
    await vi.advanceTimersByTimeAsync(3500 * 3);
    expect(states).toEqual(['stopped']);
    expect(calls()).toBe(1);
  });

  it('never sends while an answer is outstanding, and drops an answer that comes after stop', async () => {
    const pending = [deferred<unknown>(), deferred<unknown>()];
    let calls = 0;
    const states: BindState[] = [];
    const p = createBindPoller({ check: () => pending[calls++].promise, onState: (s) => states.push(s), onError: () => {} });
    p.start();
    await vi.advanceTimersByTimeAsync(3500 * 3);
    expect(calls).toBe(1);
    pending[0].resolve(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(states).toEqual(['bound']);

    // A new polling run; its slow answer arrives after the view stopped it.
    p.start();
    expect(calls).toBe(2);
    p.stop();
    pending[1].resolve(false);
    await vi.advanceTimersByTimeAsync(3500 * 2);
    expect(states).toEqual(['bound']);
    expect(calls).toBe(2);
  });
});

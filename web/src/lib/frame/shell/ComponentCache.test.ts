import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ComponentCache, LOAD_TIMEOUT_MESSAGE, loadForShell } from './ComponentCache';

type Deferred<T> = { promise: Promise<T>; resolve: (v: T) => void; reject: (e: unknown) => void };
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('ComponentCache', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps a loaded component and answers later loads without calling the loader', async () => {
    const cache = new ComponentCache<string>();
    const loader = vi.fn(async () => ({ default: 'Projects' }));
    await expect(cache.load('tab-2', loader)).resolves.toBe('Projects');
    expect(cache.has('tab-2')).toBe(true);
    await expect(cache.load('tab-2', loader)).resolves.toBe('Projects');
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it('shares a load in progress, which keeps the time-out of the first caller', async () => {
    const cache = new ComponentCache<string>();
    const slow = deferred<{ default: string }>();
    const loader = vi.fn(() => slow.promise);
    cache.prefetch('tab-3', loader);
    const joined = cache.load('tab-3', loader, 60_000);
    const outcome = joined.then(
      () => 'loaded',
      (error: Error) => error.message,
    );
    await vi.advanceTimersByTimeAsync(8000);
    await expect(outcome).resolves.toBe(LOAD_TIMEOUT_MESSAGE);
    expect(loader).toHaveBeenCalledTimes(1);
    expect(cache.has('tab-3')).toBe(false);
  });

  it('forgets a timed-out load so the next one tries again', async () => {
    const cache = new ComponentCache<string>();
    const never = vi.fn(() => new Promise<{ default: string }>(() => undefined));
    const first = cache.load('tab-4', never, 10_000).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(cache.has('tab-4')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(first).resolves.toBe(LOAD_TIMEOUT_MESSAGE);
    const retry = vi.fn(async () => ({ default: 'Groups' }));
    await expect(cache.load('tab-4', retry)).resolves.toBe('Groups');
    expect(retry).toHaveBeenCalledTimes(1);
  });

  it('swallows a failed prefetch and loads afresh later', async () => {
    const cache = new ComponentCache<string>();
    const broken = vi.fn(async () => {
      throw new Error('chunk missing');
    });
    cache.prefetch('tab-5', broken);
    cache.prefetch('tab-5', broken);
    await vi.runAllTimersAsync();
    expect(broken).toHaveBeenCalledTimes(1);
    expect(cache.has('tab-5')).toBe(false);
    await expect(cache.load('tab-5', async () => ({ default: 'Roster' }))).resolves.toBe('Roster');
  });

  it('does not refill after clear when an older load finishes', async () => {
    const cache = new ComponentCache<string>();
    const slow = deferred<{ default: string }>();
    const pending = cache.load('tab-6', () => slow.promise);
    cache.clear();
    slow.resolve({ default: 'Seals' });
    await expect(pending).resolves.toBe('Seals');
    expect(cache.has('tab-6')).toBe(false);
  });

  it('shows the spinner for at least 300 ms even for a cached module', async () => {
    const cache = new ComponentCache<string>();
    await cache.load('tab-7', async () => ({ default: 'Templates' }));
    let shown: string | undefined;
    void loadForShell(cache, 'tab-7', async () => ({ default: 'other' })).then((c) => (shown = c));
    await vi.advanceTimersByTimeAsync(299);
    expect(shown).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(shown).toBe('Templates');
  });

  it('gives the shell a 10 s budget for a module', async () => {
    const cache = new ComponentCache<string>();
    const result = loadForShell(cache, 'tab-2', () => new Promise(() => undefined)).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(8000);
    let settled = false;
    void result.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    await expect(result).resolves.toBe(LOAD_TIMEOUT_MESSAGE);
  });
});

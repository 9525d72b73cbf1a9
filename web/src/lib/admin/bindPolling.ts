/**
 * Watching the WeChat binding: one status request at once, then one per
 * interval. A request is never sent while the previous one is unanswered, and
 * an answer that arrives after polling stopped is dropped, so a late "false"
 * cannot undo a binding the page has already shown.
 */

export const BIND_POLL_INTERVAL = 3500;

/** "bound": stop and show the upgrade card; "unbound": show the QR code; "stopped": polling ended on an error. */
export type BindState = 'bound' | 'unbound' | 'stopped';

export interface BindPollerOptions {
  check(): Promise<unknown>;
  onState(state: BindState): void;
  /** Failed requests (the answer's own oddities go to the console). */
  onError(error: unknown): void;
  interval?: number;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface BindPoller {
  start(): void;
  stop(): void;
  readonly running: boolean;
}

export function createBindPoller(options: BindPollerOptions): BindPoller {
  const interval = options.interval ?? BIND_POLL_INTERVAL;
  const setTimer = options.setTimer ?? ((run, ms) => setInterval(run, ms));
  const clearTimer = options.clearTimer ?? ((handle) => clearInterval(handle as ReturnType<typeof setInterval>));
  let timer: unknown = null;
  let running = false;
  let inFlight = false;
  // Each start gets its own generation; answers of an older one are stale.
  let generation = 0;

  function stop(): void {
    running = false;
    generation += 1;
    inFlight = false;
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
  }

  async function poll(): Promise<void> {
    if (!running || inFlight) return;
    const mine = generation;
    inFlight = true;
    let answer: unknown;
    try {
      answer = await options.check();
    } catch (error) {
      if (mine !== generation) return;
      stop();
      options.onError(error);
      options.onState('stopped');
      return;
    } finally {
      if (mine === generation) inFlight = false;
    }
    if (mine !== generation) return;
    if (answer === true) {
      stop();
      options.onState('bound');
    } else if (answer === false) {
      options.onState('unbound');
    } else {
      console.error('轮询出错：', answer);
      stop();
      options.onState('stopped');
    }
  }

  return {
    start() {
      stop();
      running = true;
      void poll();
      timer = setTimer(() => void poll(), interval);
    },
    stop,
    get running() {
      return running;
    }
  };
}

/**
 * Lazily loaded menu modules, keyed "tab-" + menu id. A load in progress is shared
 * by every caller for the same key, so a click on an entry whose prefetch is still
 * running waits for that very download instead of starting a second one.
 */

export const DEFAULT_LOAD_TIMEOUT_MS = 8000;
export const LOAD_TIMEOUT_MESSAGE = '组件加载超时';

export type ModuleLoader<C> = () => Promise<{ default: C }>;

export function tabKey(id: number | string): string {
  return `tab-${id}`;
}

export class ComponentCache<C = unknown> {
  private readonly loaded = new Map<string, C>();
  private readonly pending = new Map<string, Promise<C>>();
  // Bumped by clear(): a load that started before it must not refill the cache.
  private epoch = 0;

  has(key: string): boolean {
    return this.loaded.has(key);
  }

  load(key: string, loader: ModuleLoader<C>, timeoutMs = DEFAULT_LOAD_TIMEOUT_MS): Promise<C> {
    if (this.loaded.has(key)) return Promise.resolve(this.loaded.get(key) as C);
    const inFlight = this.pending.get(key);
    if (inFlight) return inFlight;

    const epoch = this.epoch;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(LOAD_TIMEOUT_MESSAGE)), timeoutMs);
    });
    const promise = Promise.race([Promise.resolve().then(loader), timeout])
      .then((module) => {
        if (epoch === this.epoch) {
          this.loaded.set(key, module.default);
          this.pending.delete(key);
        }
        return module.default;
      })
      .catch((error: unknown) => {
        // Nothing is remembered on failure, so the next load tries again.
        if (epoch === this.epoch) this.pending.delete(key);
        throw error;
      })
      .finally(() => clearTimeout(timer));
    this.pending.set(key, promise);
    return promise;
  }

  prefetch(key: string, loader: ModuleLoader<C>): void {
    if (this.loaded.has(key) || this.pending.has(key)) return;
    this.load(key, loader).catch(() => undefined);
  }

  clear(): void {
    this.epoch += 1;
    this.loaded.clear();
    this.pending.clear();
  }
}

export const SHELL_LOAD_TIMEOUT_MS = 10000;
export const MIN_SPINNER_MS = 300;

/**
 * A menu module for the shell: waits for the module and for a short pause, so the
 * spinner never just flickers, even when the module is already cached.
 */
export async function loadForShell<C>(cache: ComponentCache<C>, key: string, loader: ModuleLoader<C>): Promise<C> {
  const pause = new Promise<void>((resolve) => setTimeout(resolve, MIN_SPINNER_MS));
  const [component] = await Promise.all([cache.load(key, loader, SHELL_LOAD_TIMEOUT_MS), pause]);
  return component;
}

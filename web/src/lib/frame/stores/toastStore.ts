import { writable, type Readable } from 'svelte/store';

export type ToastType = 'success' | 'error';

export interface Toast {
  /** Creation time in ms; toasts raised in the same millisecond share it. */
  id: number;
  message: string;
  type: ToastType;
}

export const TOAST_DURATION = 3000;

/** Raising a message must never break the page that raises it. */
export function guarded<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R | null {
  return (...args: A) => {
    try {
      return fn(...args);
    } catch (error) {
      console.error('Toast error (non-critical):', error);
      return null;
    }
  };
}

export interface ToastStore extends Readable<Toast[]> {
  show(message: string, type?: ToastType, duration?: number): void | null;
  error(message: string): void | null;
  clear(): void | null;
}

export function createToastStore(): ToastStore {
  const { subscribe, update, set } = writable<Toast[]>([]);

  function show(message: string, type: ToastType = 'success', duration = TOAST_DURATION): void {
    const id = Date.now();
    update((toasts) => [...toasts, { id, message, type }]);
    setTimeout(() => update((toasts) => toasts.filter((toast) => toast.id !== id)), duration);
  }

  return {
    subscribe,
    show: guarded(show),
    error: guarded((message: string) => show(message, 'error', TOAST_DURATION)),
    clear: guarded(() => set([]))
  };
}

export const toastStore = createToastStore();

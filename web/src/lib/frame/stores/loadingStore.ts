import { writable, type Readable } from 'svelte/store';
import { guarded } from './toastStore';

export interface LoadingState {
  show: boolean;
  text: string;
}

export interface LoadingStore extends Readable<LoadingState> {
  show(text?: string): void | null;
  hide(): void | null;
  update(text: string): void | null;
  set(show: boolean, text?: string): void | null;
}

export function createLoadingStore(): LoadingStore {
  const store = writable<LoadingState>({ show: false, text: '' });
  return {
    subscribe: store.subscribe,
    show: guarded((text: string = '') => store.set({ show: true, text })),
    hide: guarded(() => store.set({ show: false, text: '' })),
    update: guarded((text: string) => store.set({ show: true, text })),
    set: guarded((show: boolean, text: string = '') => store.set({ show, text }))
  };
}

export const loadingStore = createLoadingStore();

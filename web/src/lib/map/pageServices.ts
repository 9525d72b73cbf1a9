// What the map needs from the rest of the page, gathered in one place.
export { loadingStore, registerStore, toastStore, tabStates } from '$lib/frame/stores';
export { attachConsole } from '$lib/frame/logger';
export { api } from '$lib/frame/api';
export { onEscape } from '$lib/frame/ui/escape';

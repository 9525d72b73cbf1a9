export { registerStore, createRegisterStore, storedLoginRecord, REGISTER_STORE_KEY, type RegisterState, type RegisterStore } from './registerStore';
export { toastStore, createToastStore, TOAST_DURATION, type Toast, type ToastType } from './toastStore';
export { loadingStore, createLoadingStore, type LoadingState } from './loadingStore';
export { tabStates, type TabStates } from './tabStates';

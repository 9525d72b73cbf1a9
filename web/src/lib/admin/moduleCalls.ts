/** Loading state and failure texts shared by the administration modules. */
import { loadingStore, toastStore } from '$lib/frame/stores';
import { isRightsRefusal } from '$lib/frame/shell/menuRightsGate';

/** Runs one call under the loading state; the state goes off however the call ends. */
export async function withLoading<T>(run: () => Promise<T>): Promise<T> {
  loadingStore.show();
  try {
    return await run();
  } finally {
    loadingStore.hide();
  }
}

/** The business API's reason for a refusal, or the fallback text. */
export function failureText(error: unknown, fallback: string): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message ? message : fallback;
}

/**
 * The service's reason when it answered with a refusal (a 4xx status), else the
 * fixed text for a failure, for operations whose other failures keep one text.
 */
export function refusalText(error: unknown, fallback: string): string {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status;
  return typeof status === 'number' && status >= 400 && status < 500 ? failureText(error, fallback) : fallback;
}

/** A refused save or delete: the user sees why, and the form stays as it was. */
export function reportFailure(error: unknown, fallback: string): void {
  // A write refused for the user's rights has said why already.
  if (isRightsRefusal(error)) return;
  toastStore.error(failureText(error, fallback));
}

/** `data` of a list reply, or an empty list. */
export function listOf<T = any>(reply: unknown): T[] {
  const data = (reply as { data?: unknown } | null)?.data;
  return Array.isArray(data) ? (data as T[]) : [];
}

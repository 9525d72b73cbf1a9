/** Leaving a page the user may not see: the reason is shown and the page is replaced in the history. */
import { goto } from '$app/navigation';
import { toastStore } from '$lib/frame/stores';
import type { PageRefusal } from './menuRights';

export function leavePage(refusal: PageRefusal): Promise<void> {
  toastStore.error(refusal.message);
  // Replaced, so that going back does not open the refused page again.
  return goto(refusal.to, { replaceState: true });
}

/**
 * The page side of the rights: an action that a page offers goes on only
 * when the rules allow it, else the user is told why. Pages hide what the user
 * may not do; this stops what a stale button or a page fault would still start.
 */
import { get } from 'svelte/store';
import { registerStore, toastStore } from '$lib/frame/stores';
import { menuWriteRefusal, moduleRights, type ModuleRights, type RightsMasks, type Session, type WriteOp } from './menuRights';

/** Whether the action may go on; a refusal is shown. */
export function allowed(refusal: string | null): boolean {
  if (refusal) toastStore.error(refusal);
  return !refusal;
}

/** The signed-in user and the rights masks, as they stand now. */
export function currentSession(): Session & { rights: RightsMasks } {
  const state = get(registerStore);
  return { userInfo: state.userInfo, rights: state.userPermissions ?? {} };
}

/** Whether the user may make a write of a menu module now; a refusal is shown. */
export const mayOffer = (menu: number, op: WriteOp, action?: string): boolean =>
  allowed(menuWriteRefusal(currentSession().rights, menu, op, action));

/** The writes of a menu module that the user may make now. */
export const currentModuleRights = (menu: number): ModuleRights => moduleRights(currentSession().rights, menu);

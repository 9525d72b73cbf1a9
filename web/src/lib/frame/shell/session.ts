/** The shell's view of the login state, and logout wired to the page's stores. */
import { get } from 'svelte/store';
import { clearToken } from '$lib/frame/api';
import { nav, ROUTES } from '$lib/frame/routes';
import { settings } from '$lib/frame/settings';
import { loadingStore, registerStore } from '$lib/frame/stores';
import { logoutWith, nextFramePlus } from './logout';
import type { MenuEntry } from './MenuModule';
import type { RightsMasks } from './menuRights';


export interface ShellSession {
  userInfo: Record<string, any>;
  rights: RightsMasks;
  nowTab: Record<string, any> | undefined;
}

export function readSession(): ShellSession {
  const state = get(registerStore);
  return { userInfo: state.userInfo ?? {}, rights: state.userPermissions ?? {}, nowTab: state.nowTab };
}

export function rememberTab(entry: MenuEntry): void {
  registerStore.setNowTab(entry as unknown as Record<string, any>);
}

/** The avatar's address on the picture host, or "" when the user has none. */
export function avatarUrl(userInfo: Record<string, any>): string {
  const face = userInfo?.face;
  return face ? `${settings.pictureOrigin}${face}` : '';
}

export function logout(): void {
  logoutWith({
    showLoading: (text) => void loadingStore.show(text),
    resetLoginState: () => registerStore.reset(),
    clearLoginCache: () => registerStore.clearCache(),
    clearToken: () => clearToken(),
    loadHome: () => window.location.assign(ROUTES.HOME),
    reloadHome: () => nav.reload(ROUTES.HOME),
    afterNextFrame: nextFramePlus(50),
  });
}

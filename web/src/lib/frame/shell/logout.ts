/**
 * Leaving the account: the loading text first, then on the next frame the login
 * state and its persisted copy are wiped, the token is removed and "/" is loaded
 * as a full page, so every store and database handle starts afresh.
 */

export const LOGOUT_TEXT = '正在退出中...';

export interface LogoutSteps {
  showLoading(text: string): void;
  resetLoginState(): void;
  clearLoginCache(): void;
  clearToken(): void;
  /** Full page load of the login page. */
  loadHome(): void;
  /** The router's reload, used when the normal path failed. */
  reloadHome(): void;
  /** Runs the callback on the next animation frame plus 50 ms. */
  afterNextFrame(run: () => void): void;
}

export function nextFramePlus(ms: number): (run: () => void) => void {
  return (run) => requestAnimationFrame(() => setTimeout(run, ms));
}

export function logoutWith(steps: LogoutSteps): void {
  const wipe = () => {
    steps.resetLoginState();
    steps.clearLoginCache();
    steps.clearToken();
  };
  try {
    steps.showLoading(LOGOUT_TEXT);
    steps.afterNextFrame(() => {
      wipe();
      steps.loadHome();
    });
  } catch (error) {
    console.error('退出过程出错:', error);
    wipe();
    steps.reloadHome();
  }
}

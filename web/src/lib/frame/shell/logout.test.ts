// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { LOGOUT_TEXT, logoutWith, type LogoutSteps } from './logout';

function recorder(overrides: Partial<LogoutSteps> = {}) {
  const order: string[] = [];
  let scheduled: (() => void) | undefined;
  const steps: LogoutSteps = {
    showLoading: (text) => void order.push(`loading:${text}`),
    resetLoginState: () => void order.push('reset'),
    clearLoginCache: () => void order.push('clearCache'),
    clearToken: () => void order.push('clearToken'),
    loadHome: () => void order.push('loadHome'),
    reloadHome: () => void order.push('reloadHome'),
    afterNextFrame: (run) => void (scheduled = run),
    ...overrides,
  };
  return { steps, order, runScheduled: () => scheduled?.() };
}

describe('logout', () => {
  it('shows the text, then wipes state, cache and token before loading "/"', () => {
    const { steps, order, runScheduled } = recorder();
    logoutWith(steps);
    expect(order).toEqual([`loading:${LOGOUT_TEXT}`]);
    runScheduled();
    expect(order).toEqual([`loading:${LOGOUT_TEXT}`, 'reset', 'clearCache', 'clearToken', 'loadHome']);
  });

  it('still wipes everything and reloads when scheduling throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { steps, order } = recorder({
      afterNextFrame: () => {
        throw new Error('no frames');
      },
    });
    logoutWith(steps);
    expect(order).toEqual([`loading:${LOGOUT_TEXT}`, 'reset', 'clearCache', 'clearToken', 'reloadHome']);
    expect(error).toHaveBeenCalledWith('退出过程出错:', expect.any(Error));
  });
});

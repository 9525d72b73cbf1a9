import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import type { MenuEntry } from './MenuModule';

// The shell with fake modules: entry 1 and 2 load, entry 3 fails to load, and
// the login state grants every entry.
const loaders = vi.hoisted(() => ({
  1: vi.fn(),
  2: vi.fn(),
  3: vi.fn(),
}));

const session = vi.hoisted(() => ({ rights: {} as Record<string, number>, nowTab: undefined as { id: number } | undefined }));

vi.mock('./session', () => ({
  readSession: () => ({ userInfo: { nickname: '测试' }, rights: session.rights, nowTab: session.nowTab }),
  rememberTab: vi.fn(),
  avatarUrl: () => '',
  logout: vi.fn(),
}));

vi.mock('./menuItems', async () => {
  const entry = (id: number, label: string, title: string): MenuEntry => ({
    id,
    label,
    title,
    defaultIcon: '',
    activeIcon: '',
    component: () => loaders[id as 1 | 2 | 3](),
  });
  return { menuItems: [entry(1, '主体信息', ''), entry(2, '项目管理', '项目管理'), entry(3, '部门管理', '部门管理')] };
});

const { default: MainShell } = await import('./MainShell.svelte');
const { default: ModuleStub } = await import('./ModuleStub.test.svelte');

const rail = () => screen.getByRole('navigation', { name: '菜单' });
const tile = (name: string) => Array.from(rail().querySelectorAll('button')).find((b) => b.textContent?.trim() === name)!;

describe('MainShell', () => {
  beforeEach(() => {
    session.rights = { '1': 15, '2': 15, '3': 15 };
    session.nowTab = undefined;
    vi.useFakeTimers();
    loaders[1].mockResolvedValue({ default: ModuleStub });
    loaders[2].mockResolvedValue({ default: ModuleStub });
    loaders[3].mockRejectedValue(new Error('chunk missing'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.clearAllMocks();
  });

  async function settle(ms = 400) {
    await vi.advanceTimersByTimeAsync(ms);
  }

  it('shows the failure view only when nothing was ever shown', async () => {
    loaders[1].mockRejectedValue(new Error('chunk missing'));
    render(MainShell);
    expect(screen.getByText('正在加载页面内容...')).toBeTruthy();
    await settle();
    expect(screen.getByText('加载失败，请刷新页面重试')).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('加载组件失败:', expect.any(Error));
  });

  it('keeps the previous module under the new title when a switch fails', async () => {
    render(MainShell);
    await settle();
    expect(screen.getByTestId('module')).toBeTruthy();
    await fireEvent.click(tile('部门管理'));
    await settle();
    expect(screen.getByTestId('module')).toBeTruthy();
    expect(screen.queryByText('加载失败，请刷新页面重试')).toBeNull();
    expect(screen.getByRole('heading').textContent).toBe('部门管理');
    expect(tile('部门管理').getAttribute('aria-current')).toBe('page');
  });

  it('follows the module into a sub-page and back', async () => {
    render(MainShell);
    await settle();
    await fireEvent.click(tile('项目管理'));
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'enter' }));
    expect(screen.getByRole('heading').textContent).toBe('新建项目');
    expect(screen.getByTestId('module').dataset.showAdd).toBe('true');
    await fireEvent.click(screen.getByRole('button', { name: '返回' }));
    expect(screen.getByRole('heading').textContent).toBe('项目管理');
    expect(screen.getByTestId('module').dataset.showAdd).toBe('false');
    expect(screen.queryByRole('button', { name: '返回' })).toBeNull();
  });

  it('closes the user menu with Esc', async () => {
    render(MainShell);
    await settle();
    await fireEvent.click(tile('项目管理'));
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: /测试/ }));
    expect(screen.getByRole('button', { name: '退出账号' })).toBeTruthy();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('button', { name: '退出账号' })).toBeNull();
  });

  it('does nothing when the current entry is clicked again', async () => {
    render(MainShell);
    await settle();
    await fireEvent.click(tile('主体信息'));
    expect(screen.queryByText('正在加载页面内容...')).toBeNull();
    expect(loaders[1]).toHaveBeenCalledTimes(1);
  });

  it('starts no load after it is gone', async () => {
    const { unmount } = render(MainShell);
    await settle();
    loaders[2].mockClear();
    await fireEvent.click(tile('项目管理'));
    unmount();
    await settle(3000);
    expect(loaders[2]).not.toHaveBeenCalled();
  });

  it('opens the first module the user may open instead of a remembered one without rights', async () => {
    session.rights = { '1': 0, '2': 15, '3': 0 };
    session.nowTab = { id: 3 };
    render(MainShell);
    await settle();
    expect(loaders[3]).not.toHaveBeenCalled();
    expect(loaders[1]).not.toHaveBeenCalled();
    expect(screen.getByTestId('module')).toBeTruthy();
    expect(screen.getByRole('heading').textContent).toBe('项目管理');
  });

  it('opens no module for a user who may open none, and says so', async () => {
    session.rights = {};
    render(MainShell);
    await settle(3000);
    expect(Object.values(loaders).every((load) => load.mock.calls.length === 0)).toBe(true);
    expect(screen.getByRole('alert').textContent).toContain('当前账号没有可用的菜单权限');
    expect(screen.getByRole('button', { name: /测试/ })).toBeTruthy();
  });
});

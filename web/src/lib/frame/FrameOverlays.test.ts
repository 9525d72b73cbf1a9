import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/svelte';
import FrameOverlays from './FrameOverlays.svelte';
import { loadingStore, toastStore } from './stores';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  toastStore.clear();
  loadingStore.hide();
  vi.useRealTimers();
});

describe('FrameOverlays', () => {
  it('shows each toast by its type for its duration', async () => {
    render(FrameOverlays);
    await act(() => {
      toastStore.show('添加成功');
      vi.advanceTimersByTime(1);
      toastStore.error('删除失败');
    });
    expect(screen.getByRole('status').textContent).toBe('添加成功');
    expect(screen.getByRole('status').className).toContain('toast-success');
    expect(screen.getByRole('alert').textContent).toBe('删除失败');
    expect(screen.getByRole('alert').className).toContain('toast-error');

    await act(() => vi.advanceTimersByTime(2999));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('alert')).toBeTruthy();
    await act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('covers the page with the loading text while loading is shown', async () => {
    render(FrameOverlays);
    expect(screen.queryByRole('progressbar')).toBeNull();
    await act(() => loadingStore.show('保存中'));
    expect(screen.getByRole('progressbar').textContent).toContain('保存中');
    await act(() => loadingStore.update('上传中'));
    expect(screen.getByRole('progressbar').textContent).toContain('上传中');
    await act(() => loadingStore.hide());
    expect(screen.queryByRole('progressbar')).toBeNull();
  });
});

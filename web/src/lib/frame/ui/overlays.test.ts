import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import Dialog from './Dialog.svelte';
import Drawer from './Drawer.svelte';
import Confirm from './Confirm.svelte';

// jsdom has no Web Animations; the fades only need an animation that finishes.
beforeAll(() => {
  Element.prototype.animate ??= function () {
    const animation = { onfinish: null as null | (() => void), cancel() {}, play() {}, pause() {}, currentTime: 0 };
    setTimeout(() => animation.onfinish?.());
    return animation as unknown as Animation;
  };
});

describe('overlays', () => {
  it('Dialog without buttons still closes from the mask and the close icon', async () => {
    const onclosedialog = vi.fn();
    render(Dialog, { props: { needBtn: false, onclosedialog } });
    expect(screen.queryByRole('button', { name: '确定' })).toBeNull();
    expect(screen.queryByRole('button', { name: '取消' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    await fireEvent.click(screen.getByRole('button', { name: '关闭对话框' }));
    expect(onclosedialog).toHaveBeenCalledTimes(2);
  });

  it('Dialog sends closeDialog from 取消 and submit from 确定', async () => {
    const onclosedialog = vi.fn();
    const onsubmit = vi.fn();
    render(Dialog, { props: { onclosedialog, onsubmit } });
    await fireEvent.click(screen.getByRole('button', { name: '取消' }));
    await fireEvent.click(screen.getByRole('button', { name: '确定' }));
    expect([onclosedialog.mock.calls.length, onsubmit.mock.calls.length]).toEqual([1, 1]);
  });

  it('Drawer defaults its button texts and takes given ones', async () => {
    const onsubmit = vi.fn();
    const { unmount } = render(Drawer, { props: { title: '编辑', onsubmit } });
    await fireEvent.click(screen.getByRole('button', { name: '确定' }));
    expect(screen.getByRole('button', { name: '取消' })).toBeTruthy();
    expect(onsubmit).toHaveBeenCalledTimes(1);
    unmount();
    render(Drawer, { props: { cancelButtonText: '放弃', determineButtonText: '保存' } });
    expect(screen.getByRole('button', { name: '保存' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '放弃' })).toBeTruthy();
  });

  it('Confirm shows its tip and answers both buttons', async () => {
    const onclose = vi.fn();
    const onsubmit = vi.fn();
    render(Confirm, { props: { tipText: '确定删除该部门吗？', onclose, onsubmit } });
    expect(screen.getByText('确定删除该部门吗？')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: '取消' }));
    await fireEvent.click(screen.getByRole('button', { name: '确定' }));
    expect([onclose.mock.calls.length, onsubmit.mock.calls.length]).toEqual([1, 1]);
  });
});

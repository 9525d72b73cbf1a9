import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import PortalDropdown from './PortalDropdown.svelte';
import type { OptionRecord } from './options';

const options: OptionRecord[] = [
  { label: 'AB', value: 'a' },
  { label: 'cab', value: 'b' },
  { label: 'xyz', value: 'c' },
];

function rowLabels() {
  return Array.from(document.querySelectorAll('.pick')).map((b) => b.textContent);
}

describe('PortalDropdown', () => {
  afterEach(() => document.getElementById('portal')?.remove());

  it('filters labels ignoring case', async () => {
    render(PortalDropdown, { props: { options } });
    await fireEvent.input(screen.getByPlaceholderText('搜索...'), { target: { value: 'ab' } });
    expect(rowLabels()).toEqual(['AB', 'cab']);
  });

  it('sends the option on a label click and clears only from the selected row', async () => {
    const onselect = vi.fn();
    render(PortalDropdown, { props: { options, selectedValue: 'b', onselect } });
    await fireEvent.click(screen.getByRole('button', { name: '取消AB' }));
    expect(onselect).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByRole('button', { name: '取消cab' }));
    expect(onselect).toHaveBeenLastCalledWith({ value: '', label: '' });
    await fireEvent.click(screen.getByRole('button', { name: 'xyz' }));
    expect(onselect).toHaveBeenLastCalledWith(options[2]);
    expect(onselect).toHaveBeenCalledTimes(2);
  });

  it('closes from the layer and sits under the trigger', async () => {
    const onclose = vi.fn();
    render(PortalDropdown, { props: { options, onclose, triggerRect: { left: 30, bottom: 100, width: 180 } } });
    await fireEvent.click(screen.getByRole('button', { name: '关闭下拉菜单' }));
    expect(onclose).toHaveBeenCalledTimes(1);
    const panel = document.querySelector('.panel') as HTMLElement;
    expect(panel.style.left).toBe('30px');
    expect(panel.style.top).toBe('104px');
    expect(panel.style.width).toBe('180px');
  });

  it('moves into #portal when the page has one and leaves with the component', async () => {
    const target = document.createElement('div');
    target.id = 'portal';
    document.body.appendChild(target);
    const onselect = vi.fn();
    const { unmount } = render(PortalDropdown, { props: { options, onselect } });
    expect(target.querySelector('.panel')).not.toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'AB' }));
    expect(onselect).toHaveBeenCalledWith(options[0]);
    unmount();
    expect(target.childElementCount).toBe(0);
  });

  it('shows options added later only after the search text changes', async () => {
    const { rerender } = render(PortalDropdown, { props: { options } });
    await rerender({ options: [...options, { label: 'new', value: 'd' }] });
    expect(rowLabels()).toEqual(['AB', 'cab', 'xyz']);
    await fireEvent.input(screen.getByPlaceholderText('搜索...'), { target: { value: 'n' } });
    expect(rowLabels()).toEqual(['new']);
  });

  it('calls loadMore when the list is scrolled to its end', async () => {
    const loadMore = vi.fn();
    render(PortalDropdown, { props: { options, loadMore } });
    const list = document.querySelector('.list') as HTMLElement;
    Object.defineProperty(list, 'scrollHeight', { value: 500 });
    Object.defineProperty(list, 'clientHeight', { value: 240 });
    list.scrollTop = 100;
    await fireEvent.scroll(list);
    expect(loadMore).not.toHaveBeenCalled();
    list.scrollTop = 260;
    await fireEvent.scroll(list);
    expect(loadMore).toHaveBeenCalledTimes(1);
  });
});

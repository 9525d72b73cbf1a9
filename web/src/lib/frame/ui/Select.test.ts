import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import Select from './Select.svelte';
import type { OptionRecord } from './options';

const staff: OptionRecord[] = [
  { label: '张三', value: 3, nickname: '张三' },
  { label: '李四', value: 1, nickname: '李四' },
  { label: '张五', value: 2, nickname: '小张五' },
];

function open() {
  return fireEvent.click(screen.getByRole('combobox'));
}

function shownLabels() {
  return screen.queryAllByRole('option').map((row) => row.textContent?.trim());
}

describe('Select, single mode', () => {
  it('shows the placeholder, then the chosen label, and sends the option record', async () => {
    const onselected = vi.fn();
    render(Select, { props: { optionsData: staff, onselected } });
    expect(screen.getByText('请选择')).toBeTruthy();
    await open();
    await fireEvent.click(screen.getByRole('option', { name: '李四' }));
    expect(onselected).toHaveBeenCalledWith(staff[1]);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('combobox').textContent).toContain('李四');
  });

  it('takes its initial choice from value', () => {
    render(Select, { props: { optionsData: staff, value: staff[2], placeholder: '选择人员' } });
    expect(screen.getByRole('combobox').textContent).toContain('张五');
    expect(screen.queryByText('选择人员')).toBeNull();
  });

  it('filters by nickname while typing and shows all again after closing', async () => {
    render(Select, { props: { optionsData: staff } });
    await open();
    const search = screen.getByPlaceholderText('搜索...');
    await fireEvent.input(search, { target: { value: '张' } });
    expect(shownLabels()).toEqual(['张三', '张五']);
    await fireEvent.input(search, { target: { value: '小' } });
    expect(shownLabels()).toEqual(['张五']);
    await fireEvent.input(search, { target: { value: '王' } });
    expect(screen.getByText('暂无数据')).toBeTruthy();
    await fireEvent.input(search, { target: { value: '' } });
    expect(shownLabels()).toEqual(['张三', '李四', '张五']);
    await fireEvent.input(search, { target: { value: '李' } });
    await fireEvent.click(document.querySelector('.layer') as Element);
    await open();
    expect((screen.getByPlaceholderText('搜索...') as HTMLInputElement).value).toBe('');
    expect(shownLabels()).toEqual(['张三', '李四', '张五']);
  });

  it('shows 暂无数据 for an empty list', async () => {
    render(Select, { props: {} });
    await open();
    expect(screen.getByText('暂无数据')).toBeTruthy();
  });
});

describe('Select, multiple mode', () => {
  it('edits the bound list in place, sorted by value, sending each new list', async () => {
    const chosen: OptionRecord[] = [];
    const sent: unknown[][] = [];
    render(Select, {
      props: { optionsData: staff, mutiple: true, value: chosen, onselected: (list: OptionRecord | OptionRecord[]) => void sent.push((list as OptionRecord[]).map((o) => o.value)) },
    });
    await open();
    for (const name of ['张三', '李四', '张五']) await fireEvent.click(screen.getByRole('checkbox', { name }));
    expect(sent).toEqual([[3], [1, 3], [1, 2, 3]]);
    expect(chosen.map((o) => o.value)).toEqual([1, 2, 3]);
    await fireEvent.click(screen.getByRole('checkbox', { name: '李四' }));
    expect(sent.at(-1)).toEqual([2, 3]);
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('does nothing on a click on the row text', async () => {
    const onselected = vi.fn();
    render(Select, { props: { optionsData: staff, mutiple: true, value: [], onselected } });
    await open();
    await fireEvent.click(within(screen.getAllByRole('option')[0]).getByText('张三'));
    expect(onselected).not.toHaveBeenCalled();
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('removes a tag from the page list without sending or opening', async () => {
    const chosen = [staff[1], staff[0]];
    const onselected = vi.fn();
    render(Select, { props: { optionsData: staff, mutiple: true, value: chosen, onselected } });
    await fireEvent.click(screen.getByRole('button', { name: '移除张三' }));
    expect(chosen).toEqual([staff[1]]);
    expect(onselected).not.toHaveBeenCalled();
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.queryByRole('button', { name: '移除张三' })).toBeNull();
    expect(screen.getByRole('button', { name: '移除李四' })).toBeTruthy();
  });
});

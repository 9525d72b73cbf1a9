import { describe, expect, it, vi } from 'vitest';
import { onEscape } from './escape';

function press(key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  document.body.dispatchEvent(event);
  return event;
}

describe('Esc', () => {
  it('closes only the layer opened last, then the one beneath', () => {
    const drawer = vi.fn();
    const list = vi.fn();
    const stopDrawer = onEscape(drawer);
    const stopList = onEscape(() => (list(), stopList()));
    press('Escape');
    expect([list.mock.calls.length, drawer.mock.calls.length]).toEqual([1, 0]);
    press('Escape');
    expect([list.mock.calls.length, drawer.mock.calls.length]).toEqual([1, 1]);
    stopDrawer();
    press('Escape');
    expect(drawer).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['another key', 'Enter', {}],
    ['Esc ending an input method composition', 'Escape', { isComposing: true }]
  ])('leaves the layer open for %s', (_name, key, init) => {
    const close = vi.fn();
    const stop = onEscape(close);
    const event = press(key, init);
    expect(close).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(false);
    stop();
  });

  it('leaves a key that a control already used', () => {
    const close = vi.fn();
    const stop = onEscape(close);
    const field = document.createElement('input');
    document.body.append(field);
    field.addEventListener('keydown', (event) => event.preventDefault());
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    expect(close).not.toHaveBeenCalled();
    field.remove();
    stop();
  });
});

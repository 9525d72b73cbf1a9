/**
 * Moves an element into the page's element with id "portal" when there is one, so
 * a drop-down escapes clipping parents; without it the element stays in place,
 * which looks the same because the layers are placed fixed. Given a target, the
 * element goes there instead (the document's body, for a popup that must lie over
 * everything of the page it belongs to, whatever stacking that page sets up).
 */
export function portal(node: HTMLElement, to?: HTMLElement | null): { destroy(): void } {
  const target = to ?? document.getElementById('portal');
  if (target && node.parentElement !== target) target.appendChild(node);
  return {
    destroy() {
      if (target) node.remove();
    },
  };
}

/** True when a scrolled list has reached its end (a pixel of rounding allowed). */
export function scrolledToEnd(element: Pick<HTMLElement, 'scrollTop' | 'clientHeight' | 'scrollHeight'>): boolean {
  return element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
}

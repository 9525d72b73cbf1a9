// Esc closes the dialog, drawer or popup on top, as desktop programs do. Each
// open layer registers its close; the one opened last is on top (a list opened
// inside a drawer closes before the drawer).

interface Layer {
  close: () => void;
}

const layers: Layer[] = [];

function onKeyDown(event: KeyboardEvent): void {
  // Esc while an input method is composing cancels the composition, not the layer;
  // a handler that already used the key (a map tool ending) keeps it.
  if (event.key !== 'Escape' || event.isComposing || event.defaultPrevented) return;
  const top = layers[layers.length - 1];
  if (!top) return;
  event.preventDefault();
  top.close();
}

/** Registers a layer's close until the returned function is called. */
export function onEscape(close: () => void): () => void {
  const layer: Layer = { close };
  if (layers.length === 0) window.addEventListener('keydown', onKeyDown);
  layers.push(layer);
  return () => {
    const index = layers.indexOf(layer);
    if (index !== -1) layers.splice(index, 1);
    if (layers.length === 0) window.removeEventListener('keydown', onKeyDown);
  };
}

/** The same as an action on the layer's element: `use:closeOnEscape={close}`. */
export function closeOnEscape(_node: HTMLElement, close: () => void): { update(next: () => void): void; destroy(): void } {
  let current = close;
  const stop = onEscape(() => current());
  return {
    update(next) {
      current = next;
    },
    destroy: stop
  };
}

/**
 * Our adapter over the online-office service's browser editor. The template
 * editor relies on four operations only: create an editor in an element for a
 * document kind, an application id, a file id and a token; learn when the file
 * is open; wait until the editor's programming interface is ready; insert a text
 * after the current selection.
 *
 * The editor itself is a page the deployment serves at EDITOR_PATH on the
 * online-office origin, shown in a frame and spoken to over postMessage (the
 * protocol below). The token goes only into a message to that origin, never into
 * an address where logs and history would keep it.
 *
 *   editor -> page  {channel, type: 'hello'}                   the page in the frame has loaded
 *   page -> editor  {channel, type: 'open', kind, appId, fileId, token}
 *   editor -> page  {channel, type: 'fileOpen', fileId, name}  then {type: 'ready'}
 *                   {channel, type: 'error', message}
 *   page -> editor  {channel, type: 'insertText', id, text}
 *   editor -> page  {channel, type: 'reply', id, ok, error?}
 */

export const EDITOR_CHANNEL = 'tenurist-office';
export const EDITOR_PATH = '/weboffice-editor/';

/** The word-processing document kind. */
export const WORD_DOCUMENT = 'w';

export interface EditorOptions {
  kind: string;
  appId: string;
  fileId: string | number;
  token: string;
}

export interface OfficeEditor {
  on(event: 'fileOpen', handler: (file: { fileId: unknown; name: unknown }) => void): void;
  on(event: 'error', handler: (message: string) => void): void;
  /** Settles once the editor's interface answers calls. */
  ready(): Promise<void>;
  /** Inserts the text after the current selection of the open document. */
  insertText(text: string): Promise<void>;
  destroy(): void;
}

interface EditorMessage {
  channel?: unknown;
  type?: unknown;
  [key: string]: unknown;
}

export function createOfficeEditor(element: HTMLElement, editorUrl: string, options: EditorOptions): OfficeEditor {
  const editorOrigin = new URL(editorUrl).origin;
  const frame = element.ownerDocument.createElement('iframe');
  frame.src = editorUrl;
  frame.title = '在线编辑器';
  frame.style.cssText = 'border:0;width:100%;height:100%;display:block';
  const win = element.ownerDocument.defaultView!;

  const handlers = { fileOpen: [] as ((file: { fileId: unknown; name: unknown }) => void)[], error: [] as ((m: string) => void)[] };
  const pending = new Map<number, { resolve: () => void; reject: (e: Error) => void }>();
  let nextId = 1;
  let markReady: () => void = () => {};
  const readyPromise = new Promise<void>((resolve) => (markReady = resolve));

  const send = (message: Record<string, unknown>) =>
    frame.contentWindow?.postMessage({ channel: EDITOR_CHANNEL, ...message }, editorOrigin);

  function onMessage(event: MessageEvent) {
    const message = event.data as EditorMessage | null;
    if (event.source !== frame.contentWindow || event.origin !== editorOrigin) return;
    if (!message || message.channel !== EDITOR_CHANNEL) return;
    switch (message.type) {
      case 'hello':
        send({ type: 'open', kind: options.kind, appId: options.appId, fileId: options.fileId, token: options.token });
        break;
      case 'fileOpen':
        for (const handler of handlers.fileOpen) handler({ fileId: message.fileId, name: message.name });
        break;
      case 'ready':
        markReady();
        break;
      case 'error':
        for (const handler of handlers.error) handler(String(message.message ?? ''));
        break;
      case 'reply': {
        const call = pending.get(Number(message.id));
        if (!call) break;
        pending.delete(Number(message.id));
        if (message.ok === true) call.resolve();
        else call.reject(new Error(String(message.error ?? 'insert failed')));
        break;
      }
    }
  }

  win.addEventListener('message', onMessage);
  element.appendChild(frame);

  return {
    on(event: 'fileOpen' | 'error', handler: (value: never) => void) {
      (handlers[event] as ((value: never) => void)[]).push(handler);
    },
    ready: () => readyPromise,
    insertText(text: string) {
      const id = nextId++;
      return new Promise<void>((resolve, reject) => {
        pending.set(id, { resolve, reject });
        send({ type: 'insertText', id, text });
      });
    },
    destroy() {
      win.removeEventListener('message', onMessage);
      for (const call of pending.values()) call.reject(new Error('editor closed'));
      pending.clear();
      frame.remove();
    }
  } as OfficeEditor;
}

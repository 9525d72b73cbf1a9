// Test stand-in for the shell's window.__TENURIST_IPC__ (unit tests only).
import type { TenuristIpc } from '../host';

export interface IpcCall {
  cmd: string;
  args: any;
  key: string;
}

export type IpcHandler = (args: any, cmd: string) => unknown;

export interface FakeIpc extends TenuristIpc {
  calls: IpcCall[];
  callbacks: Map<number, (payload: unknown) => void>;
  handlers: Map<string, IpcHandler>;
  /** Calls a registered callback the way the host would. */
  fire(id: number, payload: unknown): void;
}

export const FAKE_INVOKE_KEY = 'test-invoke-key';

export function installFakeIpc(handlers: Record<string, IpcHandler> = {}): FakeIpc {
  let nextCallback = 1;
  const fake: FakeIpc = {
    invokeKey: FAKE_INVOKE_KEY,
    calls: [],
    callbacks: new Map(),
    handlers: new Map(Object.entries(handlers)),
    async invoke(cmd, args, key) {
      fake.calls.push({ cmd, args, key });
      if (key !== FAKE_INVOKE_KEY) throw { code: 'failed', message: 'wrong invoke key' };
      const handler = fake.handlers.get(cmd);
      if (!handler) {
        if (cmd.startsWith('plugin:log|') || cmd === 'plugin:event|unlisten') return null;
        if (cmd === 'plugin:event|listen') return 7;
        throw { code: 'not_found', message: `Command ${cmd} not found` };
      }
      return handler(args, cmd);
    },
    transformCallback(fn, once) {
      const id = nextCallback++;
      fake.callbacks.set(id, (payload) => {
        if (once) fake.callbacks.delete(id);
        fn(payload);
      });
      return id;
    },
    unregisterCallback(id) {
      fake.callbacks.delete(id);
    },
    fire(id, payload) {
      const fn = fake.callbacks.get(id);
      if (!fn) throw new Error('no callback ' + id);
      fn(payload);
    }
  };
  (globalThis as any).__TENURIST_IPC__ = fake;
  return fake;
}

export function removeFakeIpc(): void {
  delete (globalThis as any).__TENURIST_IPC__;
}

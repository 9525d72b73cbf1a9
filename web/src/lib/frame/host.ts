/**
 * The page's side of the host bridge. Every host command and plugin command goes
 * through `invoke`; the shell injects `window.__TENURIST_IPC__` at document creation.
 */

import { base64ToBytes, bytesToBase64 } from './base64';

export interface TenuristIpc {
  readonly invokeKey: string;
  invoke(cmd: string, args: unknown, invokeKey: string): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __TENURIST_IPC__?: TenuristIpc;
  }
}

export const HOST_UNAVAILABLE = '宿主接口不可用：页面未在 Tenurist 窗口中运行 (__TENURIST_IPC__ missing)';

function bridge(): TenuristIpc {
  const ipc = (globalThis as { __TENURIST_IPC__?: TenuristIpc }).__TENURIST_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') throw new Error(HOST_UNAVAILABLE);
  return ipc;
}

/** True when the page runs inside the host window. */
export function hasHost(): boolean {
  const ipc = (globalThis as { __TENURIST_IPC__?: TenuristIpc }).__TENURIST_IPC__;
  return !!ipc && typeof ipc.invoke === 'function';
}

/**
 * Calls a host command ("is_valid") or plugin command ("plugin:fs|read_file").
 * Rejects with the host's error text (a string), or with an Error when there is no host.
 */
export async function invoke<T = unknown>(cmd: string, args: unknown = {}): Promise<T> {
  const ipc = bridge();
  return (await ipc.invoke(cmd, args, ipc.invokeKey)) as T;
}

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

function isEventRecord(value: unknown): value is HostEvent {
  return typeof value === 'object' && value !== null && 'event' in value && 'payload' in value;
}

/** Subscribes to a host event; the returned function ends the subscription. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: HostEvent<T>) => void
): Promise<UnlistenFn> {
  const ipc = bridge();
  let eventId = -1;
  const callbackId = ipc.transformCallback((raw) => {
    handler((isEventRecord(raw) ? raw : { event, id: eventId, payload: raw }) as HostEvent<T>);
  });
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, handler: callbackId });
  } catch (error) {
    ipc.unregisterCallback(callbackId);
    throw error;
  }
  return async () => {
    ipc.unregisterCallback(callbackId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

export function emit(event: string, payload?: unknown): Promise<null> {
  return invoke('plugin:event|emit', { event, payload });
}

// ---- log

export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

export function log(level: LogLevel, message: string, location?: string): Promise<null> {
  const args: { level: LogLevel; message: string; location?: string } = { level, message };
  if (location !== undefined) args.location = location;
  return invoke('plugin:log|log', args);
}

// ---- dialogs

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The chosen path(s), or null when the user cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}

// ---- http (requests that must leave through the host, e.g. the update manifest)

export interface HostFetchConfig {
  method: string;
  url: string;
  headers?: [string, string][];
  /** Body bytes, base64-encoded. */
  data?: string | null;
  connectTimeout?: number;
}

export interface HostFetchResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

export function httpFetch(clientConfig: HostFetchConfig): Promise<number> {
  return invoke('plugin:http|fetch', { clientConfig });
}

export function httpFetchSend(rid: number): Promise<HostFetchResponse> {
  return invoke('plugin:http|fetch_send', { rid });
}

/** The body, base64-encoded. */
export function httpFetchReadBody(rid: number): Promise<string> {
  return invoke('plugin:http|fetch_read_body', { rid });
}

export interface HostHttpReply extends HostFetchResponse {
  body: Uint8Array;
}

/** The request/send/read trio in one call, for callers that want the whole reply. */
export async function httpRequest(config: HostFetchConfig): Promise<HostHttpReply> {
  const rid = await httpFetch(config);
  const head = await httpFetchSend(rid);
  const body = base64ToBytes(await httpFetchReadBody(head.rid ?? rid));
  return { ...head, body };
}

// ---- file system (absolute paths inside the granted scope)

export function mkdir(path: string, options?: { recursive?: boolean }): Promise<null> {
  return invoke('plugin:fs|mkdir', options ? { path, options } : { path });
}

export function exists(path: string): Promise<boolean> {
  return invoke('plugin:fs|exists', { path });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return base64ToBytes(await invoke<string>('plugin:fs|read_file', { path }));
}

export function writeFile(path: string, data: Uint8Array, options?: { append?: boolean }): Promise<null> {
  const args: { path: string; data: string; options?: { append?: boolean } } = { path, data: bytesToBase64(data) };
  if (options) args.options = options;
  return invoke('plugin:fs|write_file', args);
}

// ---- opener

export function openUrl(url: string, withApp?: string): Promise<null> {
  return invoke('plugin:opener|open_url', withApp === undefined ? { url } : { url, with: withApp });
}

export function openPath(path: string, withApp?: string): Promise<null> {
  return invoke('plugin:opener|open_path', withApp === undefined ? { path } : { path, with: withApp });
}

// ---- base64 (the bridge carries bytes as base64 text)

export { bytesToBase64, base64ToBytes };

/**
 * The page's side of the host bridge. Every host command and plugin command goes
 * through `invoke`; the shell injects `window.__TENURIST_IPC__` at document creation.
 */

import { base64ToBytes, bytesToBase64 } from './base64';
import { HOST_COMMANDS, HOST_FAILURES, type HostCommand, type HostFailure } from './hostCommands';

export { HOST_COMMANDS, type HostCommand, type HostFailure };

/** A plugin command as the page sends it: "plugin:fs|read_file". */
export type PluginCommand = `plugin:${string}|${string}`;

/** A failed host or plugin call: what kind of failure (`code`) and why (`message`). */
export class HostError extends Error {
  readonly code: HostFailure;

  constructor(code: HostFailure, message: string) {
    super(message);
    this.name = 'HostError';
    this.code = code;
  }
}

const isFailure = (code: unknown): code is HostFailure => (HOST_FAILURES as readonly unknown[]).includes(code);

/** The bridge rejects with {code, message}; anything else becomes a HostError too. */
export function toHostError(raw: unknown): HostError {
  if (raw instanceof HostError) return raw;
  if (typeof raw === 'object' && raw !== null && typeof (raw as { message?: unknown }).message === 'string') {
    const { code, message } = raw as { code?: unknown; message: string };
    return new HostError(isFailure(code) ? code : 'failed', message);
  }
  return new HostError('failed', String(raw));
}

// The native library writes these failures' messages for the user.
const LIBRARY_FAILURES: ReadonlySet<HostFailure> = new Set<HostFailure>([
  'invalid_input',
  'geometry_failed',
  'file_failed',
  'storage_failed',
  'not_configured',
  'native_failed'
]);

// What each failure means to the user when its message is not for them.
const FAILURE_TEXTS: Record<HostFailure, string> = {
  not_found: '程序不支持这项操作',
  not_allowed: '程序不允许这项操作',
  invalid_args: '程序内部出错（参数无效）',
  refused: '这项操作超出了程序允许的范围',
  native_unavailable: '无法加载程序的计算组件，请重新安装程序',
  native_export_missing: '程序的计算组件版本不符，请重新安装程序',
  invalid_string_argument: '内容中含有空字符，无法处理',
  invalid_native_result: '计算组件返回了无法识别的结果',
  invalid_input: '输入的内容无效',
  geometry_failed: '图形无法处理',
  file_failed: '文件无法读写',
  storage_failed: '对象存储出错',
  not_configured: '程序缺少必要的设置',
  native_failed: '计算组件出错',
  plugin_failed: '程序无法完成这项操作',
  failed: '程序内部出错'
};

/** What the user is told about a failed call: the library's own reason, or what kind of failure it was. */
export function hostFailureText(error: unknown): string {
  if (typeof error !== 'object' || error === null || (error instanceof Error && !(error instanceof HostError))) {
    return error instanceof Error ? error.message : String(error);
  }
  const failure = toHostError(error);
  return LIBRARY_FAILURES.has(failure.code) && failure.message ? failure.message : FAILURE_TEXTS[failure.code];
}

/**
 * The reason for the user when the host named one; undefined for a failure of
 * no known kind, where trying again is all the user can be told.
 */
export function hostFailureReason(error: unknown): string | undefined {
  if (typeof error !== 'object' || error === null) return undefined;
  if (error instanceof Error && !(error instanceof HostError)) return undefined;
  const failure = toHostError(error);
  return failure.code === 'failed' ? undefined : hostFailureText(failure);
}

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
 * Rejects with a HostError carrying the failure's code and message, or with an
 * Error when there is no host.
 */
export async function invoke<T = unknown>(cmd: HostCommand | PluginCommand, args: unknown = {}): Promise<T> {
  const ipc = bridge();
  try {
    return (await ipc.invoke(cmd, args, ipc.invokeKey)) as T;
  } catch (error) {
    throw toHostError(error);
  }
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

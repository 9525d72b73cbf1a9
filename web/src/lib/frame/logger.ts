import { listen, log, LogLevel, type UnlistenFn } from './host';

/** The host log plugin's event channel of log records. */
export const HOST_LOG_EVENT = 'log://log';

// Terminal colour and control sequences (CSI ... letter, OSC ... BEL/ST).
// eslint-disable-next-line no-control-regex
const ANSI_ESCAPE = /\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI_ESCAPE, '');
}

function jsonText(data: unknown): string {
  // A cycle (or a BigInt) must not make logging itself throw.
  try {
    return JSON.stringify(data) ?? String(data);
  } catch {
    return String(data);
  }
}

/** Record text of info/warn/debug/trace: message, blank, JSON of the data. Falsy data counts as absent. */
export function composeMessage(message: string, data?: unknown): string {
  return data ? `${message} ${jsonText(data)}` : message;
}

/** Record text of error: message, " - ", then the error's message and stack, or the data as JSON. */
export function composeErrorMessage(message: string, data?: unknown): string {
  if (!data) return message;
  const detail = data instanceof Error ? `${data.message}\nStack: ${data.stack}` : jsonText(data);
  return `${message} - ${detail}`;
}

const V8_FRAME = /^\s*at (?:(.*?) \()?(.+?):(\d+):(\d+)\)?\s*$/;

/**
 * Call site from a stack text. In the V8 format the fourth line is the Logger method
 * that made the record (Error, locationOf, Logger.send, Logger.<method>).
 */
export function locationFromStack(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  const lines = stack.split('\n');
  if (lines[0]?.startsWith('Error') || /^\s*at /.test(lines[1] ?? '')) {
    const match = V8_FRAME.exec(lines[3] ?? '');
    if (!match) return undefined;
    const [, name, file, line, column] = match;
    return `${name || '<anonymous>'}@${file}:${line}:${column}`;
  }
  const frames = lines.filter((line) => {
    const fn = line.split('@')[0];
    return line.includes('@') && fn !== '' && fn !== '[native code]';
  });
  const frame = frames[2];
  return frame ? frame.split('@').filter((part) => part !== '').join('@') : undefined;
}

function locationOf(): string | undefined {
  return locationFromStack(new Error().stack);
}

type ConsoleFn = (...args: unknown[]) => void;

function echo(fn: ConsoleFn, message: string, data: unknown): void {
  if (data === undefined) fn(message);
  else fn(message, data);
}

function forwardToConsole(level: number, message: string): void {
  const text = stripAnsi(message);
  switch (level) {
    case LogLevel.Trace:
      return console.log(text);
    case LogLevel.Debug:
      return console.debug(text);
    case LogLevel.Info:
      return console.info(text);
    case LogLevel.Warn:
      return console.warn(text);
    case LogLevel.Error:
      return console.error(text);
    default:
      throw new Error('unknown log level ' + level);
  }
}

/** Prints the host's own log records in the web console; returns the end of the subscription. */
export function attachConsole(): Promise<UnlistenFn> {
  return listen<{ level: number; message: string }>(HOST_LOG_EVENT, ({ payload }) => {
    forwardToConsole(payload.level, payload.message);
  });
}

export class Logger {
  private detach: UnlistenFn | null = null;

  constructor(options: { attach?: boolean } = {}) {
    if (options.attach !== false) void this.start();
  }

  private async start(): Promise<void> {
    try {
      this.detach = await attachConsole();
      this.send(LogLevel.Info, '日志系统初始化成功，已连接到控制台');
    } catch (error) {
      console.error('初始化日志控制台失败:', error);
    }
  }

  // The record is handed over without waiting; a failing host must not break the caller.
  private send(level: LogLevel, text: string): void {
    log(level, text, locationOf()).catch(() => undefined);
  }

  // Each method calls send() itself so that the call site sits at the same stack depth.
  info(message: string, data?: unknown): void {
    this.send(LogLevel.Info, composeMessage(message, data));
    echo(console.info, message, data);
  }

  warn(message: string, data?: unknown): void {
    this.send(LogLevel.Warn, composeMessage(message, data));
    echo(console.warn, message, data);
  }

  debug(message: string, data?: unknown): void {
    this.send(LogLevel.Debug, composeMessage(message, data));
    echo(console.debug, message, data);
  }

  trace(message: string, data?: unknown): void {
    this.send(LogLevel.Trace, composeMessage(message, data));
    echo(console.trace, message, data);
  }

  error(message: string, data?: unknown): void {
    this.send(LogLevel.Error, composeErrorMessage(message, data));
    echo(console.error, message, data);
  }

  detachConsole(): void {
    const detach = this.detach;
    this.detach = null;
    if (detach) detach().catch(() => undefined);
  }
}

/** The page's one Logger; the login page's prerendering at build time has no host to attach to. */
export const logger = new Logger({ attach: typeof window !== 'undefined' });

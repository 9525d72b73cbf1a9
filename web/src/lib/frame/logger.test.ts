import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, removeFakeIpc, type FakeIpc } from './testing/fakeIpc';
import {
  HOST_LOG_EVENT,
  Logger,
  attachConsole,
  composeErrorMessage,
  composeMessage,
  locationFromStack,
  stripAnsi
} from './logger';
import { HANG_MS } from '$lib/testLimits';

let ipc: FakeIpc;

function logRecords() {
  return ipc.calls.filter((c) => c.cmd === 'plugin:log|log').map((c) => c.args);
}

beforeEach(() => {
  ipc = installFakeIpc();
});
afterEach(removeFakeIpc);

describe('record text', () => {
  it.each([
    ['no data', undefined, 'x'],
    ['a record', { a: 1 }, 'x {"a":1}'],
    ['a text', 'y', 'x "y"'],
    ['zero counts as absent', 0, 'x'],
    ['the empty text counts as absent', '', 'x'],
    ['false counts as absent', false, 'x']
  ])('info-style with %s', (_name, data, expected) => {
    expect(composeMessage('x', data)).toBe(expected);
  });

  it('error with an error object carries its message and stack', () => {
    const error = new Error('boom');
    expect(composeErrorMessage('x', error)).toBe(`x - boom\nStack: ${error.stack}`);
  });

  it('error with a text carries it in JSON form', () => {
    expect(composeErrorMessage('x', 'y')).toBe('x - "y"');
    expect(composeErrorMessage('x')).toBe('x');
  });

  it('data with a cycle does not make logging throw', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(composeMessage('x', cyclic)).toBe('x [object Object]');
  });
});

describe('Logger', () => {
  it('sends each level with its number to the host and echoes message and data unchanged', () => {
    const logger = new Logger({ attach: false });
    const spies = {
      info: vi.spyOn(console, 'info').mockImplementation(() => {}),
      warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
      debug: vi.spyOn(console, 'debug').mockImplementation(() => {}),
      trace: vi.spyOn(console, 'trace').mockImplementation(() => {}),
      error: vi.spyOn(console, 'error').mockImplementation(() => {})
    };
    const data = { a: 1 };
    logger.trace('t', data);
    logger.debug('d');
    logger.info('i', data);
    logger.warn('w');
    logger.error('e', 'y');

    expect(logRecords().map((r) => [r.level, r.message])).toEqual([
      [1, 't {"a":1}'],
      [2, 'd'],
      [3, 'i {"a":1}'],
      [4, 'w'],
      [5, 'e - "y"']
    ]);
    expect(spies.info).toHaveBeenCalledWith('i', data);
    expect(spies.info.mock.calls[0][1]).toBe(data);
    expect(spies.debug).toHaveBeenCalledWith('d');
    expect(spies.trace).toHaveBeenCalledWith('t', data);
    expect(spies.warn).toHaveBeenCalledWith('w');
    expect(spies.error).toHaveBeenCalledWith('e', 'y');
  });

  it('gives the Logger method as the location of each record', () => {
    const logger = new Logger({ attach: false });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    logger.warn('w');
    logger.error('e');
    const [warn, error] = logRecords();
    expect(warn.location).toMatch(/^Logger\.warn@.*logger\.ts:\d+:\d+$/);
    expect(error.location).toMatch(/^Logger\.error@.*logger\.ts:\d+:\d+$/);
  });

  it('keeps working when the host is gone', () => {
    removeFakeIpc();
    const logger = new Logger({ attach: false });
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    expect(() => logger.info('x')).not.toThrow();
    expect(info).toHaveBeenCalledWith('x');
  });

  it('at start attaches the forwarding and announces itself only to the host', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const logger = new Logger();
    await vi.waitFor(() => expect(logRecords().map((r) => r.message)).toEqual(['日志系统初始化成功，已连接到控制台']), HANG_MS);
    expect(info).not.toHaveBeenCalled();
    expect(ipc.calls[0]).toMatchObject({ cmd: 'plugin:event|listen', args: { event: HOST_LOG_EVENT } });

    logger.detachConsole();
    await vi.waitFor(() => expect(ipc.calls.at(-1)?.cmd).toBe('plugin:event|unlisten'), HANG_MS);
    expect(ipc.callbacks.size).toBe(0);
  });

  it('reports a failed attach on the console and still logs', async () => {
    ipc.handlers.set('plugin:event|listen', () => {
      throw { code: 'not_allowed', message: 'Command plugin:event|listen not allowed by ACL' };
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    new Logger();
    await vi.waitFor(() =>
      expect(error).toHaveBeenCalledWith(
        '初始化日志控制台失败:',
        expect.objectContaining({ code: 'not_allowed', message: 'Command plugin:event|listen not allowed by ACL' })
      ), HANG_MS
    );
  });
});

describe('console forwarding', () => {
  it('prints host records by level without terminal escapes and rejects unknown levels', async () => {
    const unlisten = await attachConsole();
    const id = ipc.calls[0].args.handler as number;
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    ipc.fire(id, { level: 1, message: '\u001b[32mtrace\u001b[0m' });
    ipc.fire(id, { level: 4, message: 'careful' });
    expect(log).toHaveBeenCalledWith('trace');
    expect(warn).toHaveBeenCalledWith('careful');
    expect(() => ipc.fire(id, { level: 9, message: 'x' })).toThrow('unknown log level 9');
    await unlisten();
  });

  it('stripAnsi removes colour and OSC sequences', () => {
    expect(stripAnsi('\u001b[1;31mred\u001b[0m \u001b]0;title\u0007ok')).toBe('red ok');
  });
});

describe('locationFromStack', () => {
  it.each([
    ['V8 named frame', 'Error\n    at a (f.js:1:1)\n    at b (f.js:2:2)\n    at Logger.info (http://x/log.js:10:5)\n', 'Logger.info@http://x/log.js:10:5'],
    ['V8 anonymous frame', 'Error\n    at a (f.js:1:1)\n    at b (f.js:2:2)\n    at http://x/log.js:10:5\n', '<anonymous>@http://x/log.js:10:5'],
    ['other format', 'a@f.js:1:1\n@f.js:1:2\n[native code]@x\nb@f.js:2:2\ninfo@http://x/log.js:10:5', 'info@http://x/log.js:10:5'],
    ['too short', 'Error\n    at a (f.js:1:1)', undefined],
    ['no stack', undefined, undefined]
  ])('%s', (_name, stack, expected) => {
    expect(locationFromStack(stack)).toBe(expected);
  });
});

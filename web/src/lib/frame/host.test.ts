import { afterEach, describe, expect, it } from 'vitest';
import { FAKE_INVOKE_KEY, installFakeIpc, removeFakeIpc } from './testing/fakeIpc';
import * as host from './host';

afterEach(removeFakeIpc);

describe('invoke', () => {
  it('passes the command, the arguments and the run key to the bridge and resolves with the reply', async () => {
    const ipc = installFakeIpc({ is_valid: (args) => args.szGeometry === 'ok' });
    await expect(host.invoke('is_valid', { szGeometry: 'ok' })).resolves.toBe(true);
    expect(ipc.calls).toEqual([{ cmd: 'is_valid', args: { szGeometry: 'ok' }, key: FAKE_INVOKE_KEY }]);
  });

  it('rejects with a HostError carrying the failure code and message', async () => {
    installFakeIpc();
    const failure = await host.invoke('read_shps' as never, {}).catch((error) => error);
    expect(failure).toBeInstanceOf(host.HostError);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).toMatchObject({ name: 'HostError', code: 'not_found', message: 'Command read_shps not found' });
  });

  it.each([
    ['the bridge form', { code: 'file_failed', message: '文件不存在：“/a.shp”' }, 'file_failed', '文件不存在：“/a.shp”'],
    ['an unknown code', { code: 'new_kind', message: 'm' }, 'failed', 'm'],
    ['a bare text', 'Command x not found', 'failed', 'Command x not found'],
    ['an Error', new Error('boom'), 'failed', 'boom']
  ])('turns %s into a HostError', async (_name, thrown, code, message) => {
    installFakeIpc({
      is_valid: () => {
        throw thrown;
      }
    });
    await expect(host.invoke('is_valid', { szGeometry: '' })).rejects.toMatchObject({ name: 'HostError', code, message });
  });

  it('rejects with a clear error when the page runs outside the host', async () => {
    removeFakeIpc();
    expect(host.hasHost()).toBe(false);
    await expect(host.invoke('get_device_info')).rejects.toThrow(host.HOST_UNAVAILABLE);
    await expect(host.listen('x', () => {})).rejects.toThrow(host.HOST_UNAVAILABLE);
  });
});

describe('listen', () => {
  it('registers a callback, delivers events to the handler and unregisters on unlisten', async () => {
    const ipc = installFakeIpc({ 'plugin:event|listen': () => 41 });
    const seen: unknown[] = [];
    const unlisten = await host.listen<{ paths: string[] }>('tenurist://drag-drop', (e) => seen.push(e));

    const listenCall = ipc.calls[0];
    expect(listenCall.cmd).toBe('plugin:event|listen');
    expect(listenCall.args.event).toBe('tenurist://drag-drop');
    const callbackId = listenCall.args.handler as number;

    ipc.fire(callbackId, { event: 'tenurist://drag-drop', id: 41, payload: { paths: ['/a.shp'] } });
    ipc.fire(callbackId, { paths: ['/b.shp'] });
    expect(seen).toEqual([
      { event: 'tenurist://drag-drop', id: 41, payload: { paths: ['/a.shp'] } },
      { event: 'tenurist://drag-drop', id: 41, payload: { paths: ['/b.shp'] } }
    ]);

    await unlisten();
    expect(ipc.callbacks.has(callbackId)).toBe(false);
    expect(ipc.calls.at(-1)).toMatchObject({ cmd: 'plugin:event|unlisten', args: { event: 'tenurist://drag-drop', eventId: 41 } });
  });

  it('drops the callback when the host refuses the subscription', async () => {
    const ipc = installFakeIpc({
      'plugin:event|listen': () => {
        throw 'Command plugin:event|listen not allowed by ACL';
      }
    });
    await expect(host.listen('x', () => {})).rejects.toMatchObject({
      code: 'failed',
      message: 'Command plugin:event|listen not allowed by ACL'
    });
    expect(ipc.callbacks.size).toBe(0);
  });
});

describe('plugin wrappers', () => {
  const bytes = new Uint8Array([0, 1, 2, 250, 255]);
  const base64 = 'AAEC+v8=';

  it.each([
    ['log', () => host.log(host.LogLevel.Warn, 'm', 'here'), 'plugin:log|log', { level: 4, message: 'm', location: 'here' }],
    ['log without location', () => host.log(host.LogLevel.Info, 'm'), 'plugin:log|log', { level: 3, message: 'm' }],
    [
      'dialog open',
      () => host.openDialog({ multiple: false, filters: [{ name: 'Shapefile', extensions: ['shp'] }] }),
      'plugin:dialog|open',
      { options: { multiple: false, filters: [{ name: 'Shapefile', extensions: ['shp'] }] } }
    ],
    ['mkdir', () => host.mkdir('/c/tiles', { recursive: true }), 'plugin:fs|mkdir', { path: '/c/tiles', options: { recursive: true } }],
    ['exists', () => host.exists('/c/x'), 'plugin:fs|exists', { path: '/c/x' }],
    ['writeFile', () => host.writeFile('/c/x', bytes), 'plugin:fs|write_file', { path: '/c/x', data: base64 }],
    ['writeFile append', () => host.writeFile('/c/x', bytes, { append: true }), 'plugin:fs|write_file', { path: '/c/x', data: base64, options: { append: true } }],
    ['openUrl', () => host.openUrl('https://example.invalid/a'), 'plugin:opener|open_url', { url: 'https://example.invalid/a' }],
    ['openPath with app', () => host.openPath('/c/a.pdf', 'evince'), 'plugin:opener|open_path', { path: '/c/a.pdf', with: 'evince' }],
    ['emit', () => host.emit('e', { a: 1 }), 'plugin:event|emit', { event: 'e', payload: { a: 1 } }]
  ])('%s sends its command and arguments', async (_name, call, cmd, args) => {
    const ipc = installFakeIpc({ [cmd]: () => null });
    await call();
    expect(ipc.calls).toEqual([{ cmd, args, key: FAKE_INVOKE_KEY }]);
  });

  it('readFile decodes the base64 reply into bytes', async () => {
    installFakeIpc({ 'plugin:fs|read_file': () => base64 });
    expect(Array.from(await host.readFile('/c/x'))).toEqual(Array.from(bytes));
  });

  it('httpRequest runs fetch, fetch_send and fetch_read_body with one request id', async () => {
    const ipc = installFakeIpc({
      'plugin:http|fetch': () => 9,
      'plugin:http|fetch_send': ({ rid }) => ({ status: 200, statusText: 'OK', url: 'u', headers: [['a', 'b']], rid }),
      'plugin:http|fetch_read_body': () => btoa('{"x":1}')
    });
    const reply = await host.httpRequest({ method: 'GET', url: 'http://127.0.0.1:1/m.json', connectTimeout: 5000 });
    expect(reply.status).toBe(200);
    expect(new TextDecoder().decode(reply.body)).toBe('{"x":1}');
    expect(ipc.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:http|fetch', { clientConfig: { method: 'GET', url: 'http://127.0.0.1:1/m.json', connectTimeout: 5000 } }],
      ['plugin:http|fetch_send', { rid: 9 }],
      ['plugin:http|fetch_read_body', { rid: 9 }]
    ]);
  });

  it('base64 helpers round-trip large byte arrays', () => {
    const big = new Uint8Array(70_000).map((_, i) => (i * 31) % 256);
    const back = host.base64ToBytes(host.bytesToBase64(big));
    expect(Buffer.compare(Buffer.from(back), Buffer.from(big))).toBe(0);
  });
});

describe('hostFailureText and hostFailureReason', () => {
  it.each([
    ["the library's own reason", new host.HostError('file_failed', 'shapefile 的属性表（.dbf）不完整'), 'shapefile 的属性表（.dbf）不完整', 'shapefile 的属性表（.dbf）不完整'],
    ['a library failure without a message', new host.HostError('storage_failed', ''), '对象存储出错', '对象存储出错'],
    ["the host's refusal, in the user's words", new host.HostError('refused', 'refused for command `upload_file`: …'), '这项操作超出了程序允许的范围', '这项操作超出了程序允许的范围'],
    ['a missing library', new host.HostError('native_unavailable', 'native library unavailable …'), '无法加载程序的计算组件，请重新安装程序', '无法加载程序的计算组件，请重新安装程序'],
    ['the bridge form, not yet a HostError', { code: 'file_failed', message: '文件不存在' }, '文件不存在', '文件不存在'],
    ['a failure of no known kind', new host.HostError('failed', 'upload refused'), '程序内部出错', undefined],
    ['another error', new Error('页面出错'), '页面出错', undefined],
    ['a bare text', 'x', 'x', undefined]
  ])('%s', (_name, error, text, reason) => {
    expect(host.hostFailureText(error)).toBe(text);
    expect(host.hostFailureReason(error)).toBe(reason);
  });
});

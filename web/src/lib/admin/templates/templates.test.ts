import { describe, expect, it, vi } from 'vitest';
import {
  createProxyClient,
  createTemplate,
  deleteTemplate,
  listTemplates,
  menuPosition,
  placeholderText,
  shortName,
  type ProxyClient
} from './templates';

const files = [{ id: 1, name: '流转合同.docx' }, { id: 'a', name: '协议.docx' }];

function answering(status: number, body: unknown, statusText = ''): typeof fetch {
  return vi.fn(async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, statusText })) as never;
}

describe('listTemplates', () => {
  it.each([
    ['a success answer without a status text', answering(200, { code: 0, data: { data: files } }), files],
    ['a created answer', answering(201, { code: 0, data: { data: files } }), files],
    ['a code other than 0', answering(200, { code: 1, data: { data: files } }), []],
    ['a failing status that still says OK and code 0', answering(500, { code: 0, data: { data: files } }, 'OK'), []],
    ['a body that is not JSON', answering(200, '<html>'), []],
    ['a list that is not a list', answering(200, { code: 0, data: { data: {} } }), []],
    ['a failed request', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))) as never, []]
  ])('gives the right list for %s', async (_name, fetchImpl, expected) => {
    expect(await listTemplates(createProxyClient('http://office/weboffice-koa-sdk', fetchImpl))).toEqual(expected);
  });

  it('asks the proxy for up to 100 files', async () => {
    const fetchImpl = answering(200, { code: 0, data: { data: [] } });
    await listTemplates(createProxyClient('http://office/weboffice-koa-sdk', fetchImpl));
    expect(vi.mocked(fetchImpl).mock.calls[0][0]).toBe('http://office/weboffice-koa-sdk/v1/files?limit=100');
  });

  it('leaves out entries without a name or id', async () => {
    const fetchImpl = answering(200, { code: 0, data: { data: [files[0], { id: 3 }, { name: 'x' }, null] } });
    expect(await listTemplates(createProxyClient('http://o', fetchImpl))).toEqual([files[0]]);
  });
});

describe('createTemplate and deleteTemplate', () => {
  const recording = (ok = true) => {
    const calls: [string, string][] = [];
    const client: ProxyClient = {
      request: async (method, path) => {
        calls.push([method, path]);
        return { status: ok ? 200 : 500, ok, body: null };
      }
    };
    return { calls, client };
  };

  it('judges creation by the status', async () => {
    expect(await createTemplate(recording(true).client)).toBe(true);
    expect(await createTemplate(recording(false).client)).toBe(false);
  });

  it('deletes one file by its encoded id and never without one', async () => {
    const { calls, client } = recording();
    expect(await deleteTemplate('a/b c', client)).toBe(true);
    expect(await deleteTemplate(12, client)).toBe(true);
    expect(await deleteTemplate('', client)).toBe(false);
    expect(await deleteTemplate(undefined as never, client)).toBe(false);
    expect(calls).toEqual([
      ['DELETE', '/v1/files/a%2Fb%20c'],
      ['DELETE', '/v1/files/12']
    ]);
  });
});

describe('card names and placeholders', () => {
  it.each([
    ['一二三四五六七八九十', '一二三四五六七八九十'],
    ['一二三四五六七八九十百', '一二三四五六七八九十...'],
    ['短', '短']
  ])('shows %s as %s', (name, shown) => expect(shortName(name)).toBe(shown));

  it('wraps an entry in double braces', () => expect(placeholderText('姓名')).toBe('{{姓名}}'));
});

describe('menuPosition', () => {
  const menu = { width: 84, height: 80 };
  const win = { width: 1200, height: 800 };
  const grid = { left: 200, top: 100 };

  it('opens at the button, measured from the grid and its scroll offset', () => {
    expect(menuPosition({ left: 500, top: 300 }, grid, 40, menu, win)).toEqual({ left: 300, top: 240 });
  });

  it('keeps 40 px from the right edge and 24 px from the bottom', () => {
    const at = menuPosition({ left: 1150, top: 760 }, grid, 40, menu, win);
    expect(at).toEqual({ left: 1200 - 200 - 40 - 84, top: 800 - 100 - 24 - 80 + 40 });
    // In window coordinates the menu ends exactly that far from the edges.
    expect(grid.left + at.left + menu.width).toBe(win.width - 40);
    expect(grid.top + at.top - 40 + menu.height).toBe(win.height - 24);
  });
});

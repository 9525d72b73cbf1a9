import { describe, expect, it, vi } from 'vitest';
import { basicAuthorization, basicFetch, editedTitle, isConfigured, listDocuments, logLine, type TestDatabase } from './dbTest';

describe('basic authorization', () => {
  it.each([
    ['tester', 'standin-test-db', 'Basic dGVzdGVyOnN0YW5kaW4tdGVzdC1kYg=='],
    ['管理员', 'p:w', `Basic ${Buffer.from('管理员:p:w', 'utf8').toString('base64')}`]
  ])('encodes %s with its password in UTF-8', (user, password, header) => {
    expect(basicAuthorization(user, password)).toBe(header);
  });

  it('puts the header on every request and keeps the others', async () => {
    const base = vi.fn(async () => new Response('{}'));
    await basicFetch('Basic x', base)('http://db/test', { headers: { Accept: 'application/json' } });
    const headers = new Headers((base.mock.calls[0] as unknown as [string, RequestInit])[1].headers);
    expect(headers.get('Authorization')).toBe('Basic x');
    expect(headers.get('Accept')).toBe('application/json');
  });

  it('is configured only with an address and a user', () => {
    expect(isConfigured({ origin: 'http://h:5984', user: 'u', password: '' })).toBe(true);
    expect(isConfigured({ origin: '', user: 'u', password: 'p' })).toBe(false);
    expect(isConfigured({ origin: 'http://h:5984', user: '', password: 'p' })).toBe(false);
  });
});

describe('documents and log lines', () => {
  it('lists newest id first and leaves out empty entries', async () => {
    const allDocs = vi.fn(async () => ({ rows: [{ doc: { _id: 'b', _rev: '1', title: 'x', timestamp: 't' } }, { doc: null }, {}] }));
    const docs = await listDocuments({ allDocs } as unknown as TestDatabase);
    expect(docs.map((d) => d._id)).toEqual(['b']);
    expect(allDocs).toHaveBeenCalledWith({ include_docs: true, descending: true });
  });

  it('keeps the old title when the field is empty', () => {
    expect(editedTitle({ title: '旧' }, '')).toBe('旧');
    expect(editedTitle({ title: '旧' }, '新')).toBe('新');
  });

  it('writes the time of day, the label and the data, errors by their fields', () => {
    const at = new Date(2025, 3, 24, 9, 5, 7);
    expect(logLine('数据库信息', { doc_count: 2 }, at)).toBe('09:05:07 - 数据库信息: {"doc_count":2}');
    const error = Object.assign(new Error('unauthorized'), { status: 401 });
    expect(logLine('同步错误', error, at)).toBe('09:05:07 - 同步错误: {"name":"Error","message":"unauthorized","status":401}');
  });
});

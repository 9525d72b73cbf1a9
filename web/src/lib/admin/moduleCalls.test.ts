// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { refusalText } from './moduleCalls';

describe('refusalText', () => {
  it.each([
    ['a refusal of the service', { message: '没有权限访问', response: { status: 403 } }, '没有权限访问'],
    ['a refusal without a text', { message: '', response: { status: 400 } }, '删除失败'],
    ['a server error', { message: '服务器错误', response: { status: 500 } }, '删除失败'],
    ['no answer at all', { message: '网络连接失败，请检查网络设置' }, '删除失败'],
    ['no error object', null, '删除失败']
  ])('%s', (_name, error, shown) => {
    expect(refusalText(error, '删除失败')).toBe(shown);
  });
});

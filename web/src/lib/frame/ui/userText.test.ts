// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { clipText, isolate } from './userText';

describe('user text', () => {
  it.each([
    ['a short text as it is', '林场', 5, '林场'],
    ['a text of the bound as it is', '一二三四五', 5, '一二三四五'],
    ['a longer text cut with an ellipsis', '一二三四五六', 5, '一二三四五…'],
    ['a cut that would split a character before it', 'ab\u{20BB7}c', 3, 'ab…'],
    ['nothing as the empty text', null, 5, ''],
    ['a number as its text', 12345678, 4, '1234…']
  ])('clips %s', (_name, text, max, expected) => {
    expect(clipText(text, max)).toBe(expected);
  });

  it('wraps a text in a first-strong isolate', () => {
    expect(isolate('林\u202e场')).toBe('\u2068林\u202e场\u2069');
    expect(isolate(undefined)).toBe('\u2068\u2069');
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { field, periodParts } from './company';

describe('company record', () => {
  it.each([
    ['2015-03-01至2045-02-28', ['2015-03-01', '2045-02-28']],
    ['长期', ['长期', '']],
    [undefined, ['', '']],
    ['至2045-02-28', ['', '2045-02-28']]
  ])('term %j splits into %j', (period, parts) => {
    expect(periodParts(period)).toEqual(parts);
  });

  it('shows missing fields as empty text', () => {
    expect([field({}, 'Name'), field({ Name: null }, 'Name'), field({ zipCode: 650000 }, 'zipCode')]).toEqual(['', '', '650000']);
  });
});

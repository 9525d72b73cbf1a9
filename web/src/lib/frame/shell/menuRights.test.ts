import { describe, expect, it } from 'vitest';
import { prefetchPlan, visibleEntries } from './menuRights';

const table = [1, 2, 3, 4, 5, 6, 7].map((id) => ({ id }));
const ids = (items: { id: number }[]) => items.map((item) => item.id);

describe('menu rights in the shell', () => {
  it.each([
    ['only menu 1', { '1': 15, '2': 0, '3': 0, '4': 0, '5': 0, '6': 0, '7': 0 }, [1]],
    ['every menu', { '1': 15, '2': 1, '3': 2, '4': 4, '5': 8, '6': 15, '7': 3 }, [1, 2, 3, 4, 5, 6, 7]],
    ['no rights at all', {}, []],
    ['masks as texts', { '1': '15', '2': '0', '5': '1' } as unknown as Record<string, number>, [1, 5]],
  ])('%s', (_name, rights, shown) => {
    expect(ids(visibleEntries(table, rights))).toEqual(shown);
  });

  it.each([
    ['entry 1 open, all permitted', 1, { '1': 15, '2': 1, '3': 1, '4': 1, '5': 1, '6': 1, '7': 1 }, 2, [3, 4]],
    ['entry 3 open, 1 and 2 permitted', 3, { '1': 15, '2': 1, '3': 1, '5': 1 }, 1, [2, 5]],
    ['only menu 1, which is open', 1, { '1': 15, '2': 0 }, undefined, []],
    ['entry 1 open without rights to it', 1, { '1': 0, '6': 1 }, 6, []],
  ])('prefetch with %s', (_name, current, rights, now, later) => {
    const plan = prefetchPlan(table, rights, current);
    expect(plan.now?.id).toBe(now);
    expect(ids(plan.later)).toEqual(later);
  });
});

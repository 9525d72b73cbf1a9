/** Which menu entries a user sees and which modules the shell fetches ahead. */

export interface MenuRef {
  id: number;
}

export type RightsMasks = Readonly<Record<string, number | undefined>>;

export function permitted(rights: RightsMasks | null | undefined, id: number): boolean {
  return Number(rights?.[String(id)] ?? 0) > 0;
}

export function visibleEntries<T extends MenuRef>(items: readonly T[], rights: RightsMasks | null | undefined): T[] {
  return items.filter((item) => permitted(rights, item.id));
}

export interface PrefetchPlan<T> {
  /** Fetched as soon as the shell mounts. */
  now: T | undefined;
  /** Fetched two seconds later. */
  later: T[];
}

/**
 * The first permitted entry other than the current one right away, then up to two
 * more in table order, so switching entries usually needs no download.
 */
export function prefetchPlan<T extends MenuRef>(
  items: readonly T[],
  rights: RightsMasks | null | undefined,
  currentId: number,
): PrefetchPlan<T> {
  const candidates = items.filter((item) => item.id !== currentId && permitted(rights, item.id));
  return { now: candidates[0], later: candidates.slice(1, 3) };
}

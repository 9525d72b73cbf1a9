/** Shared option record of the drop-down choices. */
export interface OptionRecord {
  label: string;
  value: unknown;
  nickname?: string;
  [key: string]: unknown;
}

/**
 * Options whose `nickname` contains the text (case-sensitive). Options without a
 * nickname (area lists) are matched on their label instead so they stay findable.
 */
export function filterByNickname<T extends OptionRecord>(options: readonly T[], text: string): T[] {
  if (!text) return [...options];
  return options.filter((option) => String(option.nickname ?? option.label ?? '').includes(text));
}

/** Options whose `label` contains the text, ignoring case. */
export function filterByLabel<T extends OptionRecord>(options: readonly T[], text: string): T[] {
  const needle = text.toLowerCase();
  return options.filter((option) => String(option.label ?? '').toLowerCase().includes(needle));
}

function byNumericValue(a: OptionRecord, b: OptionRecord): number {
  return Number(a.value) - Number(b.value);
}

/**
 * Adds the option when the selection lacks its value, removes it otherwise, then
 * sorts by value. The list is edited in place because the page bound it and reads
 * the same array.
 */
export function toggleSelection<T extends OptionRecord>(selection: T[], option: T): T[] {
  const index = selection.findIndex((item) => item.value === option.value);
  if (index === -1) selection.push(option);
  else selection.splice(index, 1);
  selection.sort(byNumericValue);
  return selection;
}

export function removeSelection<T extends OptionRecord>(selection: T[], option: T): T[] {
  const index = selection.findIndex((item) => item.value === option.value);
  if (index !== -1) selection.splice(index, 1);
  selection.sort(byNumericValue);
  return selection;
}

export function selectedValues(selection: readonly OptionRecord[]): unknown[] {
  return selection.map((item) => item.value);
}

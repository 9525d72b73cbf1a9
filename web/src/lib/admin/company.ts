/** The company record of the subject-information view, shown as it comes. */
export type CompanyInfo = Record<string, unknown>;

/** A field as text; missing values show as nothing. */
export function field(info: CompanyInfo, key: string): string {
  const value = info?.[key];
  return value === undefined || value === null ? '' : String(value);
}

/** The term of operation "from至to" split into its two dates. */
export function periodParts(period: unknown): [string, string] {
  const pieces = (period === undefined || period === null ? '' : String(period)).split('至');
  return [pieces[0] ?? '', pieces[1] ?? ''];
}

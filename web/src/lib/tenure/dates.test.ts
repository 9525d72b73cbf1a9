// @vitest-environment node
// Run west of UTC: a day text read as UTC midnight would show the day before.
process.env.TZ = 'America/Los_Angeles';
import { describe, expect, it } from 'vitest';
import { datePickerText, formatLocalDate, parseLocalDate } from './dates';

describe('local dates west of UTC', () => {
	it('really runs west of UTC', () => {
		expect(new Date(2025, 0, 1).getTimezoneOffset()).toBeGreaterThan(0);
		// The trap these helpers avoid:
		expect(new Date('2025-01-01').getDate()).toBe(31);
	});

	it.each([
		['2025-01-01', '2025-01-01'],
		['2025/01/02', '2025-01-02'],
		['2025/1/2', '2025-01-02'],
		['2024-02-29', '2024-02-29'],
		['2024-12-31T08:00:00', '2024-12-31'],
		['20250101', ''],
		['2025-02-30', ''],
		['not a date', ''],
		['', '']
	])('%j shows as %j', (value, shown) => {
		expect(datePickerText(value)).toBe(shown);
	});

	it('reads a day text as that local day and writes it back unchanged', () => {
		const date = parseLocalDate('2025-03-09')!;
		expect([date.getFullYear(), date.getMonth(), date.getDate(), date.getHours()]).toEqual([2025, 2, 9, 0]);
		expect(formatLocalDate(date)).toBe('2025-03-09');
		expect(formatLocalDate(new Date(2025, 11, 31, 23, 30))).toBe('2025-12-31');
	});
});

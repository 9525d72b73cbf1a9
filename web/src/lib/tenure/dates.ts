// Dates of the tenure records are calendar days, "YYYY-MM-DD" in local time.
// The built-in parser reads that form as midnight UTC, which is the day before
// anywhere west of UTC, so day texts are read here by their parts.

const pad = (n: number) => String(n).padStart(2, '0');

/** A local date from "YYYY-MM-DD" or "YYYY/MM/DD", else the built-in parse; null when invalid. */
export function parseLocalDate(value: string): Date | null {
	const day = /^\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})\s*$/.exec(value);
	if (day) {
		const [year, month, date] = [Number(day[1]), Number(day[2]), Number(day[3])];
		const parsed = new Date(year, month - 1, date);
		// 2025-02-30 is no day, not 2 March.
		if (parsed.getFullYear() !== year || parsed.getMonth() !== month - 1 || parsed.getDate() !== date) return null;
		return parsed;
	}
	// Plain digits are no date here, whatever the built-in parser makes of them.
	if (/^\s*\d+\s*$/.test(value)) return null;
	const parsed = new Date(value);
	return Number.isNaN(parsed.getTime()) ? null : parsed;
}

/** The local calendar day of a date as "YYYY-MM-DD". */
export function formatLocalDate(date: Date): string {
	return `${String(date.getFullYear()).padStart(4, '0')}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The date picker's shown text: empty for an empty or unreadable value. */
export function datePickerText(value: string | null | undefined): string {
	if (!value) return '';
	try {
		const date = parseLocalDate(value);
		return date ? formatLocalDate(date) : '';
	} catch (error) {
		console.error('日期格式化错误:', error);
		return '';
	}
}

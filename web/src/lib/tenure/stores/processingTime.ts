const pad = (n: number) => String(n).padStart(2, '0');

/** Milliseconds since 1970 as a local "YYYY-MM-DD HH:mm" text. */
export function processingTime(ms: number): string {
	const d = new Date(ms);
	return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

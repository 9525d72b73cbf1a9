// Input filters of the tenure forms: each corrects what was typed, writes the
// text back into the field and records at most one message for the field.

export type ErrorGroup = Record<string, string | null>;
export type ErrorMap = Record<string, ErrorGroup | undefined>;

export interface Filtered {
	text: string;
	message: string | null;
}

/** Keeps the first "." only: 1.2.3 becomes 1.23. */
function oneDecimalPoint(text: string): string {
	const [head, ...rest] = text.split('.');
	return rest.length > 1 ? `${head}.${rest.join('')}` : text;
}

export function numericText(input: string): Filtered {
	const kept = input.replace(/[^0-9.]/g, '');
	return { text: oneDecimalPoint(kept), message: kept !== input ? '只能输入数字和小数点' : null };
}

export function alphanumericText(input: string): Filtered {
	const kept = input.replace(/[^A-Za-z0-9]/g, '');
	return { text: kept, message: kept !== input ? '只能输入字母和数字' : null };
}

export function percentageText(input: string): Filtered {
	const kept = input.replace(/[^0-9.]/g, '');
	const text = oneDecimalPoint(kept);
	if (text !== '' && Number(text) > 100) return { text: '100', message: '最大值为100' };
	return { text, message: kept !== input ? '只能输入数字，最大值为100' : null };
}

export function phoneText(input: string): Filtered {
	let text = input.replace(/\D/g, '');
	let message: string | null = text !== input ? '手机号只能输入数字' : null;
	if (text.length > 11) {
		text = text.slice(0, 11);
		message = '手机号最多11位';
	} else if (text.length === 11) {
		if (text[0] !== '1') message = '手机号必须以1开头';
		else if (!/[3-9]/.test(text[1])) message = '手机号格式不正确';
	} else if (text.length > 0) {
		message = '请输入11位手机号';
	}
	return { text, message };
}

function applyFilter(
	filter: (input: string) => Filtered,
	group: string,
	createGroup: boolean
): (event: Event, errors: ErrorMap | null | undefined, key: string) => string {
	return (event, errors, key) => {
		const input = event.target as HTMLInputElement;
		if (errors && (errors[group] || createGroup)) errors[group] = { ...errors[group], [key]: null };
		const { text, message } = filter(input.value ?? '');
		input.value = text;
		if (errors?.[group]) errors[group]![key] = message;
		return text;
	};
}

export const filterNumeric = applyFilter(numericText, 'numericFields', false);
export const filterAlphanumeric = applyFilter(alphanumericText, 'alphanumericFields', false);
export const filterPercentage = applyFilter(percentageText, 'percentageFields', true);
export const filterPhone = applyFilter(phoneText, 'phoneFields', true);

/** 1024 gives "1 K"; each unit rounds to the nearest whole number. */
export function formatFileSize(bytes: number): string {
	if (bytes < 1024) return `${bytes} B`;
	if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} K`;
	if (bytes < 1024 * 1024 * 1024) return `${Math.round(bytes / 1048576)} M`;
	return `${Math.round(bytes / 1073741824)} G`;
}

process.env.TZ = 'America/Los_Angeles';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render } from '@testing-library/svelte';
import DatePicker from './DatePicker.svelte';
import { HANG_MS } from '$lib/testLimits';

const field = (container: HTMLElement) => container.querySelector('.date-picker-field') as HTMLElement;
const native = (container: HTMLElement) => container.querySelector('input[type="date"]') as HTMLInputElement;
const shownText = (container: HTMLElement) => container.querySelector('.date-picker-text')?.textContent;

afterEach(() => {
	delete (HTMLInputElement.prototype as { showPicker?: unknown }).showPicker;
});

describe('DatePicker', () => {
	it.each([
		['', '请选择日期'],
		['2025-01-01', '2025-01-01'],
		['2025/1/2', '2025-01-02'],
		['20250101', '']
	])('shows %j as %j', (value, text) => {
		const { container } = render(DatePicker, { props: { value } });
		expect(shownText(container)).toBe(text);
		expect(field(container).getAttribute('role')).toBe('button');
		expect(container.querySelector('img')?.getAttribute('alt')).toBe('日历');
	});

	it('shows the day the chooser writes', async () => {
		const { container } = render(DatePicker, { props: { value: '' } });
		native(container).value = '2024-12-31';
		await fireEvent.input(native(container));
		expect(shownText(container)).toBe('2024-12-31');
	});

	it('opens the chooser once for two clicks within 300 ms, and again after', async () => {
		// The guard's time is the test's, not the machine's: two clicks in a row
		// fall within it however busy the machine is.
		vi.useFakeTimers({ toFake: ['setTimeout'] });
		try {
			const showPicker = vi.fn();
			(HTMLInputElement.prototype as { showPicker?: unknown }).showPicker = showPicker;
			const { container } = render(DatePicker, { props: { value: '' } });
			await fireEvent.click(field(container));
			await fireEvent.click(field(container));
			await vi.waitFor(() => expect(showPicker).toHaveBeenCalledTimes(1), HANG_MS);
			vi.advanceTimersByTime(299);
			await fireEvent.click(field(container));
			vi.advanceTimersByTime(51);
			await fireEvent.keyDown(field(container), { key: 'Enter' });
			await vi.waitFor(() => expect(showPicker).toHaveBeenCalledTimes(2), HANG_MS);
		} finally {
			vi.useRealTimers();
		}
	});

	it('falls back to a click on the native input without a chooser operation', async () => {
		const { container } = render(DatePicker, { props: { value: '', placeholder: '终止日期' } });
		expect(shownText(container)).toBe('终止日期');
		const clicked = vi.fn();
		native(container).addEventListener('click', clicked);
		await fireEvent.click(field(container));
		expect(clicked).toHaveBeenCalledTimes(1);
		expect(document.activeElement).toBe(native(container));
		expect(field(container).classList.contains('focused')).toBe(true);
	});
});

// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LongPress } from './longPress';

describe('long press', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	const press = () => {
		const lp = new LongPress();
		const onPress = vi.fn();
		lp.begin({ x: 100, y: 100 }, onPress);
		return { lp, onPress };
	};

	it('finishes after 500 ms and swallows the one click that follows', () => {
		const { lp, onPress } = press();
		vi.advanceTimersByTime(499);
		expect(onPress).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1);
		expect(onPress).toHaveBeenCalledTimes(1);
		expect(lp.takeClick()).toBe(true);
		expect(lp.takeClick()).toBe(false);
	});

	it.each([
		['lifting the finger before 500 ms', (lp: LongPress) => lp.lift()],
		['a tool change before 500 ms', (lp: LongPress) => lp.cancel()],
		['moving the finger 6 pixels', (lp: LongPress) => lp.move({ x: 106, y: 100 })],
		['moving it 4 and 5 pixels diagonally', (lp: LongPress) => lp.move({ x: 104, y: 104 })]
	])('%s cancels the press', (_what, act) => {
		const { lp, onPress } = press();
		vi.advanceTimersByTime(200);
		act(lp);
		vi.advanceTimersByTime(1000);
		expect(onPress).not.toHaveBeenCalled();
		expect(lp.takeClick()).toBe(false);
	});

	it('the click that follows the lift is still swallowed; the next touch starts afresh', () => {
		const { lp } = press();
		vi.advanceTimersByTime(500);
		lp.lift();
		expect(lp.takeClick()).toBe(true);
		expect(lp.takeClick()).toBe(false);

		// A platform that sends no click after a press: the next tap's click counts.
		const again = press().lp;
		vi.advanceTimersByTime(500);
		again.lift();
		again.begin({ x: 0, y: 0 }, vi.fn());
		again.lift();
		expect(again.takeClick()).toBe(false);
	});

	it('keeps the press through a wobble of 5 pixels', () => {
		const { lp, onPress } = press();
		lp.move({ x: 103, y: 104 });
		vi.advanceTimersByTime(500);
		expect(onPress).toHaveBeenCalledTimes(1);
	});

	it('a new touch replaces a pending press', () => {
		const { lp, onPress } = press();
		vi.advanceTimersByTime(400);
		const second = vi.fn();
		lp.begin({ x: 0, y: 0 }, second);
		vi.advanceTimersByTime(400);
		expect(onPress).not.toHaveBeenCalled();
		vi.advanceTimersByTime(100);
		expect(second).toHaveBeenCalledTimes(1);
	});
});

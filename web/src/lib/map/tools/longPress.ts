// Long press on touch screens: holding a finger still finishes a sketch, as a
// right click does with a mouse. The click the browser sends after such a press
// only ends it, so it does not add a point to the next sketch.
import type { ScreenPoint } from './snapping';

export const LONG_PRESS_MS = 500;
/** A finger that wanders further than this is dragging, not pressing. */
export const LONG_PRESS_SLOP_PX = 5;

export class LongPress {
	private timer: ReturnType<typeof setTimeout> | null = null;
	private start: ScreenPoint = { x: 0, y: 0 };
	private fired = false;

	constructor(
		private readonly delayMs = LONG_PRESS_MS,
		private readonly slopPx = LONG_PRESS_SLOP_PX
	) {}

	/** A touch started at `at`; `onPress` runs if the finger stays there long enough. */
	begin(at: ScreenPoint, onPress: () => void): void {
		this.cancel();
		this.start = { x: at.x, y: at.y };
		this.timer = setTimeout(() => {
			this.timer = null;
			this.fired = true;
			onPress();
		}, this.delayMs);
	}

	move(to: ScreenPoint): void {
		if (Math.hypot(to.x - this.start.x, to.y - this.start.y) > this.slopPx) this.cancel();
	}

	/**
	 * Lifting the finger stops a pending press. The browser sends its click only
	 * after the lift, so a press that has fired keeps its claim on that click; the
	 * next touch start drops the claim in case no click comes.
	 */
	lift(): void {
		if (this.timer) clearTimeout(this.timer);
		this.timer = null;
	}

	/** A wandering finger, a tool change or a selection: no press pending, nothing to swallow. */
	cancel(): void {
		if (this.timer) clearTimeout(this.timer);
		this.timer = null;
		this.fired = false;
	}

	/** True once, for the click that follows a long press. */
	takeClick(): boolean {
		if (!this.fired) return false;
		this.fired = false;
		return true;
	}
}

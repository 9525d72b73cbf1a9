// Which rows of a long list to draw: every row has one height but the expanded
// one, whose height is measured, so the offsets are arithmetic and a list of
// any length draws only what the viewport shows.

export interface ListWindow {
	/** First and one-past-last row to draw. */
	start: number;
	end: number;
	/** Offset of the first drawn row, and height of the whole list. */
	top: number;
	total: number;
}

export interface WindowInput {
	count: number;
	rowHeight: number;
	/** Position of the expanded row, or -1. */
	expanded: number;
	expandedHeight: number;
	scrollTop: number;
	viewport: number;
	/** Rows drawn beyond each edge. */
	overscan?: number;
}

export function offsetOf(i: number, { rowHeight, expanded, expandedHeight }: Pick<WindowInput, 'rowHeight' | 'expanded' | 'expandedHeight'>): number {
	const extra = expanded >= 0 && i > expanded ? expandedHeight - rowHeight : 0;
	return i * rowHeight + extra;
}

/** The row at a vertical offset. */
function rowAt(y: number, input: WindowInput): number {
	const { count, rowHeight, expanded, expandedHeight } = input;
	if (count === 0) return 0;
	let i: number;
	if (expanded < 0 || y < expanded * rowHeight) i = Math.floor(y / rowHeight);
	else if (y < expanded * rowHeight + expandedHeight) i = expanded;
	else i = expanded + 1 + Math.floor((y - expanded * rowHeight - expandedHeight) / rowHeight);
	return Math.min(Math.max(i, 0), count - 1);
}

export function listWindow(input: WindowInput): ListWindow {
	const { count, rowHeight, expanded, expandedHeight, scrollTop, viewport, overscan = 4 } = input;
	const clampedExpanded = expanded >= 0 && expanded < count ? expanded : -1;
	const norm = { ...input, expanded: clampedExpanded };
	const total = count * rowHeight + (clampedExpanded >= 0 ? expandedHeight - rowHeight : 0);
	if (count === 0) return { start: 0, end: 0, top: 0, total: 0 };
	const first = rowAt(Math.max(0, scrollTop), norm);
	const last = rowAt(Math.max(0, scrollTop + Math.max(viewport, 1) - 1), norm);
	const start = Math.max(0, first - overscan);
	const end = Math.min(count, last + 1 + overscan);
	return { start, end, top: offsetOf(start, norm), total };
}

// Which cards of a long project list are drawn: the rows in view and a few
// around them. Only those cards exist in the document, so opening the list
// and scrolling it cost the same for ten projects or thousands; the rows not
// drawn are stood in for by padding of their height.

/**
 * A card's narrowest width and the gap between cards, as the grid lays them out.
 * A wider window gets wider cards, not more of the same narrow ones: a name
 * needs the room.
 */
export const CARD_MIN_WIDTH = 320;
export const CARD_GAP = 16;
/** Rows drawn beyond each edge of the view, so a quick scroll meets drawn cards. */
export const OVERSCAN_ROWS = 2;

/** The number of columns of a list this wide (as a CSS grid's auto-fill would give). */
export function columnsFor(width: number): number {
	return Math.max(1, Math.floor((width + CARD_GAP) / (CARD_MIN_WIDTH + CARD_GAP)));
}

export interface CardWindowInput {
	total: number;
	columns: number;
	/** A card's height plus the gap below it. */
	rowHeight: number;
	/** Where the view begins, measured from the list's top (negative while the list starts lower). */
	viewTop: number;
	viewHeight: number;
	overscanRows?: number;
}

export interface CardWindow {
	/** The drawn cards are `start` up to (not including) `end`. */
	start: number;
	end: number;
	padTop: number;
	padBottom: number;
}

export function cardWindow({
	total,
	columns,
	rowHeight,
	viewTop,
	viewHeight,
	overscanRows = OVERSCAN_ROWS
}: CardWindowInput): CardWindow {
	const rows = Math.ceil(total / columns);
	if (rows === 0) return { start: 0, end: 0, padTop: 0, padBottom: 0 };
	const height = Math.max(rowHeight, 1);
	const first = Math.min(rows - 1, Math.max(0, Math.floor(viewTop / height) - overscanRows));
	const last = Math.min(rows - 1, Math.max(first, Math.ceil((viewTop + viewHeight) / height) - 1 + overscanRows));
	return {
		start: first * columns,
		end: Math.min(total, (last + 1) * columns),
		padTop: first * height,
		padBottom: (rows - 1 - last) * height
	};
}

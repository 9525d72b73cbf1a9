// Closing the window with work open. The host asks the page before it closes
// the window and waits, for a bounded time, for the page's answer; a page
// that holds open edits saves them first, or asks its user when a save cannot
// finish. `CloseQuestions` is the host side as the page sees it; until the
// host asks, the page only makes sure nothing typed is lost when it goes
// away unasked (a crash, a kill, a close the host did not ask about).

/** Decides whether the window may close; may save work and ask the user meanwhile. */
export type CloseHandler = () => Promise<boolean>;

/** The host's close question, as the page listens to it. */
export interface CloseQuestions {
	/** Calls `handler` when the window is about to close; returns the function that stops listening. */
	listen(handler: CloseHandler): () => void;
}

let questions: CloseQuestions | null = null;
const handlers = new Set<CloseHandler>();
const stops = new Map<CloseHandler, () => void>();

/** Sets where the close questions come from (the host's, once it asks them). */
export function useCloseQuestions(source: CloseQuestions | null): void {
	for (const stop of stops.values()) stop();
	stops.clear();
	questions = source;
	if (source) for (const handler of handlers) stops.set(handler, source.listen(handler));
}

/**
 * Registers what must happen before the window closes. `flush` runs at once
 * and without waiting when the page goes away without being asked (it must
 * keep work somewhere that survives, synchronously). Returns the function
 * that unregisters both.
 */
export function whenClosing(handler: CloseHandler, flush: () => void): () => void {
	handlers.add(handler);
	if (questions) stops.set(handler, questions.listen(handler));
	const onHide = () => flush();
	addEventListener('pagehide', onHide);
	addEventListener('beforeunload', onHide);
	return () => {
		handlers.delete(handler);
		stops.get(handler)?.();
		stops.delete(handler);
		removeEventListener('pagehide', onHide);
		removeEventListener('beforeunload', onHide);
	};
}

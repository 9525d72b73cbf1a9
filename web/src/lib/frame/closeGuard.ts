// Closing the window asks the page first. The host sends its question to the
// page's listener; every handler registered here runs (saving open edits, and
// asking the user when a save cannot finish), and the page answers "close"
// unless one of them says "stay". The host waits for the answer only for the
// time the question names and then closes anyway, so a handler keeps what the
// user typed somewhere that survives a close (a draft) before it asks.
import { emit, hasHost, listen, type UnlistenFn } from './host';
import { logger } from './logger';

export const CLOSE_QUESTION_EVENT = 'tenurist://close-requested';
export const CLOSE_ANSWER_EVENT = 'tenurist://close-answer';

export type CloseAnswer = 'close' | 'stay';

export interface CloseQuestion {
	/** How long the host waits for the answer, in milliseconds. */
	timeoutMs: number;
}

/** Answers "stay" to keep the window; anything else lets it close. */
export type CloseHandler = (question: CloseQuestion) => CloseAnswer | void | Promise<CloseAnswer | void>;

const handlers = new Set<CloseHandler>();

/** Runs `handler` whenever the window is about to close; the returned function removes it. */
export function onBeforeClose(handler: CloseHandler): () => void {
	handlers.add(handler);
	return () => {
		handlers.delete(handler);
	};
}

/**
 * Runs every handler at once and settles on one answer. A handler that fails
 * cannot ask the user about it, so it does not hold the window: a page that
 * could never be closed would be worse than what its draft keeps.
 */
export async function decideClose(question: CloseQuestion): Promise<CloseAnswer> {
	const answers = await Promise.all(
		[...handlers].map(async (handler) => {
			try {
				return (await handler(question)) === 'stay' ? 'stay' : 'close';
			} catch (error) {
				logger.error('关闭窗口前的处理失败', error);
				return 'close';
			}
		})
	);
	return answers.includes('stay') ? 'stay' : 'close';
}

interface QuestionPayload {
	question: number;
	timeoutMs: number;
}

let listening: Promise<UnlistenFn> | null = null;

/** Starts answering the host's close questions (once per page; nothing outside the host). */
export function startCloseGuard(): Promise<UnlistenFn | null> {
	if (!hasHost()) return Promise.resolve(null);
	listening ??= listen<QuestionPayload>(CLOSE_QUESTION_EVENT, async ({ id, payload }) => {
		const answer = await decideClose({ timeoutMs: payload.timeoutMs });
		await emit(CLOSE_ANSWER_EVENT, { question: payload.question, listener: id, answer });
	}).catch((error) => {
		listening = null;
		throw error;
	});
	return listening;
}

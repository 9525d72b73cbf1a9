// Keeps a view in step with a record store whose documents may still be on
// their way from the document server (a page opened straight after login,
// before the first pull has finished).
import type { RecordStore } from '$lib/frame/db/RecordStore';

// The database's change feed (the shared typings leave it out).
interface ChangeFeed {
	on(event: 'change', listener: () => void): unknown;
	cancel(): void;
}
type WithChanges = { changes(options: { since: 'now'; live: true }): ChangeFeed };

/**
 * Runs `load` at once and again after every change that the stores' databases
 * see, one run at a time: changes during a run cause exactly one more run.
 * Returns the function that stops following.
 */
export function followStores(stores: readonly RecordStore[], load: () => Promise<void>): () => void {
	let stopped = false;
	let running = false;
	let again = false;
	const feeds: ChangeFeed[] = [];

	const kick = async () => {
		if (stopped) return;
		if (running) {
			again = true;
			return;
		}
		running = true;
		try {
			do {
				again = false;
				await load().catch((error) => console.error('加载记录失败:', error));
			} while (again && !stopped);
		} finally {
			running = false;
		}
	};

	for (const store of stores) {
		store
			.open()
			.ready.then((db) => {
				if (stopped) return;
				const changes = (db as unknown as WithChanges).changes({ since: 'now', live: true });
				changes.on('change', () => void kick());
				feeds.push(changes);
				// A change between the first run and the subscription is not lost.
				void kick();
			})
			.catch((error) => console.error('加载记录失败:', error));
	}
	void kick();

	return () => {
		stopped = true;
		for (const feed of feeds) feed.cancel();
	};
}

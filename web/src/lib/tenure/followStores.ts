// Keeps a view in step with a record store whose documents may still be on
// their way from the document server (a page opened straight after login,
// before the first pull has finished).
import type { RecordStore } from '$lib/frame/db/RecordStore';

// The database's change feed (the shared typings leave it out).
interface ChangeFeed {
	on(event: 'change', listener: () => void): unknown;
	cancel(): void;
}
type WithChanges = { changes(options: { since: 'now'; live: true }): ChangeFeed; info(): Promise<{ update_seq?: unknown }> };

/** Where each store's change sequence stood; null for a store that could not say. */
export type StoreMarks = readonly unknown[];

/**
 * The stores' change sequences now. Taken before a read, they tell whether the
 * stores have changed since: a load of many records need not run again for a
 * change feed that reports nothing new.
 */
export function storeMarks(stores: readonly RecordStore[]): Promise<StoreMarks> {
	return Promise.all(
		stores.map((store) =>
			store
				.open()
				.ready.then((db) => (db as unknown as WithChanges).info())
				.then((info) => info.update_seq ?? null)
				.catch(() => null)
		)
	);
}

const sameMarks = (a: StoreMarks | null, b: StoreMarks) => !!a && a.length === b.length && a.every((mark, i) => mark !== null && mark === b[i]);

/**
 * Runs `load` at once and again after every change that the stores' databases
 * see, one run at a time: changes during a run cause exactly one more run. A
 * run is left out while the stores stand where they stood before the last
 * successful one, or, for the first, where `loadedAt` says they stood when the
 * caller read them itself. Returns the function that stops following.
 */
export function followStores(
	stores: readonly RecordStore[],
	load: () => Promise<void>,
	{ loadedAt }: { loadedAt?: StoreMarks | null } = {}
): () => void {
	let stopped = false;
	let running = false;
	let again = false;
	let loaded: StoreMarks | null = loadedAt ?? null;
	const feeds: ChangeFeed[] = [];

	const run = async () => {
		// Taken before the read, so a change during it is seen by the next run.
		const marks = await storeMarks(stores);
		if (stopped || sameMarks(loaded, marks)) return;
		await load();
		loaded = marks;
	};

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
				await run().catch((error) => console.error('加载记录失败:', error));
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

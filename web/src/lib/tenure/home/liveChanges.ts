// Which documents changed in the tenure stores, as their change feeds report
// them: writes of this page and documents arriving by live sync alike. The
// project home updates only the rows those documents belong to, instead of
// building all of a large project's rows again after every change.
import type { RecordStore } from '$lib/frame/db/RecordStore';

export type StoreKind = 'parcels' | 'righters' | 'lqz' | 'bdcqz' | 'protocols';
export const STORE_KINDS: readonly StoreKind[] = ['parcels', 'righters', 'lqz', 'bdcqz', 'protocols'];

/** Ids of the documents changed (written or deleted), per store. */
export type ChangedIds = Record<StoreKind, Set<string>>;

export const noChanges = (): ChangedIds => ({ parcels: new Set(), righters: new Set(), lqz: new Set(), bdcqz: new Set(), protocols: new Set() });

// The database's change feed (the shared typings leave it out).
interface Change {
	id: string;
}
interface ChangeFeed {
	on(event: 'change', listener: (change: Change) => void): unknown;
	cancel(): void;
}
type WithChanges = { changes(options: { since: unknown; live: true }): ChangeFeed };

/** How long changes gather before they are handed on: a replicated batch arrives as many changes within moments. */
const GATHER_MS = 40;

/**
 * Calls `apply` with the ids changed since its last call, one call at a time:
 * changes arriving during a call are handed to the next one. Each store's
 * changes are followed from `since` (its change sequence when the caller read
 * it, in the order of `STORE_KINDS`), else from the subscription on; `ready`
 * is called once every feed listens. Returns the function that stops following.
 */
export function followChanges(
	stores: Record<StoreKind, RecordStore>,
	apply: (changed: ChangedIds) => Promise<void>,
	{ since, ready }: { since?: readonly unknown[] | null; ready?: () => void } = {}
): () => void {
	let stopped = false;
	let pending = noChanges();
	let count = 0;
	let timer: ReturnType<typeof setTimeout> | null = null;
	let running = false;
	const feeds: ChangeFeed[] = [];

	const run = async () => {
		timer = null;
		if (stopped || running || count === 0) return;
		running = true;
		const changed = pending;
		pending = noChanges();
		count = 0;
		try {
			await apply(changed);
		} catch (error) {
			console.error('加载记录失败:', error);
		} finally {
			running = false;
			if (count > 0 && !stopped) schedule();
		}
	};
	const schedule = () => {
		if (timer === null && !running) timer = setTimeout(run, GATHER_MS);
	};

	const opening = STORE_KINDS.map((kind, i) =>
		stores[kind]
			.open()
			.ready.then((db) => {
				if (stopped) return;
				const feed = (db as unknown as WithChanges).changes({ since: since?.[i] ?? 'now', live: true });
				feed.on('change', (change) => {
					if (stopped || typeof change?.id !== 'string' || change.id.startsWith('_')) return;
					pending[kind].add(change.id);
					count++;
					schedule();
				});
				feeds.push(feed);
			})
			.catch((error) => console.error('加载记录失败:', error))
	);
	void Promise.all(opening).then(() => ready?.());

	return () => {
		stopped = true;
		if (timer !== null) clearTimeout(timer);
		for (const feed of feeds) feed.cancel();
	};
}

// The replication of one store with the document server, from start to stop:
// started once (`start`), restarted at once when a login token is stored
// (`restartSync()`), stopped by tests and benchmarks only. Its first catch-up
// is what pages wait for (`whenSynced`); later ones only move the sync state.
//
// Login integration: replication retries with a long back-off while no token is
// stored. Whoever stores a new login token must call `restartSync()` so every
// running replication replicates at once instead of waiting out its back-off
// (and stores waiting for a token open then, see `onTokenStored`).
import PouchDB from 'pouchdb-browser';
import { dbLog } from './log';
import { NO_TOKEN, nextBackOff, tokenFetch, type TokenSource } from './sync';
import type { ConflictKeeper, Doc as PlainDoc } from './conflicts';
import type { OwnWrites } from './ownWrites';
import type { SyncHub, SyncTracker } from './syncStatus';

type Pouch = PouchDB.Database<Record<string, unknown>>;
type Handler = PouchDB.Sync<Record<string, unknown>>;

export interface SyncOptions {
	live?: boolean;
	retry?: boolean;
}

export const SYNC_NO_TOKEN_TEXT = '尚未登录，无法同步数据';
export const SYNC_FAILED_TEXT = '数据同步失败，请检查网络设置';

/** A store could not catch up with the document server; `message` is for the user. */
export class SyncError extends Error {
	constructor(
		message: string,
		readonly reason?: unknown
	) {
		super(message);
		this.name = 'SyncError';
	}
}

function syncError(reason: unknown): SyncError {
	if (reason instanceof SyncError) return reason;
	const text = reason instanceof Error ? reason.message : String((reason as { message?: unknown })?.message ?? reason);
	return new SyncError(text === NO_TOKEN ? SYNC_NO_TOKEN_TEXT : SYNC_FAILED_TEXT, reason);
}

const running = new Set<Replication>();
const tokenListeners = new Set<() => void>();

/**
 * Call when a login token is stored: runs the `onTokenStored` listeners (stores
 * that open only with a token open now) and restarts every running replication
 * at once instead of after its back-off.
 */
export function restartSync(): void {
	for (const listener of tokenListeners) listener();
	for (const replication of running) replication.restart();
}

/** Runs `listener` at every `restartSync()`; gives the function that stops it. */
export function onTokenStored(listener: () => void): () => void {
	tokenListeners.add(listener);
	return () => tokenListeners.delete(listener);
}

// Replication pulls in large batches: a round trip costs far more than the
// documents it carries.
const BATCH_SIZE = 500;

export interface ReplicationParts {
	/** The local database, once its encryption is in place. */
	local: Promise<Pouch>;
	/** The address of the server's database of a kind. */
	remoteOf: (kind: string) => string;
	getToken: TokenSource;
	fetch?: typeof fetch;
	backOff?: (previous: number) => number;
	own: OwnWrites;
	conflicts: ConflictKeeper;
	hub: () => SyncHub;
	/** The first catch-up since the store opened. */
	caughtUp: () => void;
}

export class Replication {
	private handler: Handler | null = null;
	/** Caught up with the server at least once since the store opened. */
	private caughtUp = false;
	/** Why the last replication attempt failed, until the next one starts. */
	private failure: SyncError | null = null;
	private waiters: { resolve: () => void; reject: (err: SyncError) => void }[] = [];
	private args: { kind: string; options: SyncOptions } | null = null;
	private tracker: SyncTracker | null = null;

	constructor(private readonly parts: ReplicationParts) {}

	/** Started and not yet caught up: the first sync is pulling. */
	get firstSyncUnderWay(): boolean {
		return this.args !== null && !this.caughtUp;
	}

	/** Live replication running (as the page has it), not a one-off. */
	get live(): boolean {
		return this.args !== null && (this.args.options.live ?? true);
	}

	/** See `DocumentDB.whenSynced`. */
	whenSynced(): Promise<void> {
		if (this.caughtUp) return Promise.resolve();
		if (this.failure) return Promise.reject(this.failure);
		if (!this.args) return Promise.reject(new SyncError(SYNC_FAILED_TEXT));
		return new Promise((resolve, reject) => this.waiters.push({ resolve, reject }));
	}

	/** The attempt under way failed, or the store could not open: waiters learn why. */
	failed(reason: unknown): void {
		if (this.caughtUp) return;
		this.failure = syncError(reason);
		const waiters = this.waiters;
		this.waiters = [];
		for (const waiter of waiters) waiter.reject(this.failure);
	}

	private caughtUpNow(): void {
		if (this.caughtUp) return;
		this.caughtUp = true;
		this.failure = null;
		const waiters = this.waiters;
		this.waiters = [];
		for (const waiter of waiters) waiter.resolve();
		this.parts.caughtUp();
	}

	/** Starts live two-way replication once the encryption is in place. */
	start(kind: string, options: SyncOptions): Promise<void> {
		this.args = { kind, options };
		running.add(this);
		return this.run();
	}

	/** Drops any pending back-off and replicates again now. */
	restart(): void {
		if (!this.args) return;
		// A page waiting from now on waits for this new attempt.
		this.failure = null;
		void this.run();
	}

	/** Stops replication (tests and benchmarks; the page keeps it for its life). */
	stop(): void {
		running.delete(this);
		this.args = null;
		this.handler?.cancel();
		this.handler = null;
		this.tracker?.stop();
		this.tracker = null;
		this.failed(new SyncError(SYNC_FAILED_TEXT));
		this.failure = null;
	}

	/** Settles when a one-off replication has finished (live ones never do). */
	private async run(): Promise<void> {
		const local = await this.parts.local;
		const args = this.args;
		if (!args) return;
		this.handler?.cancel();
		const remote = new PouchDB<Record<string, unknown>>(this.parts.remoteOf(args.kind), {
			fetch: tokenFetch(this.parts.getToken, this.parts.fetch) as never
		});
		const handler = local.sync(remote, {
			live: args.options.live ?? true,
			retry: args.options.retry ?? true,
			back_off_function: this.parts.backOff ?? ((delay: number) => nextBackOff(delay)),
			batch_size: BATCH_SIZE
		});
		this.handler = handler;
		this.failure = null;
		this.watchFirstSync(handler);
		this.watchSync(handler);
		handler.on('error', (err) => dbLog.error('Error:', err));
		handler.on('paused', (err) => {
			if (err) dbLog.error('Error:', err);
		});
		await new Promise<void>((resolve) => {
			handler.on('complete', () => resolve());
			handler.on('error', () => resolve());
			if (args.options.live ?? true) resolve();
		});
	}

	/** Follows both directions of one replication towards the first catch-up. */
	private watchFirstSync(handler: Handler): void {
		const done = { push: false, pull: false };
		for (const direction of ['push', 'pull'] as const) {
			const replication = handler[direction];
			const current = () => this.handler === handler;
			replication.on('active', () => {
				if (current()) this.failure = null;
			});
			replication.on('paused', (err) => {
				if (!current()) return;
				if (err) return this.failed(err);
				done[direction] = true;
				if (done.push && done.pull) this.caughtUpNow();
			});
			replication.on('requestError', (err) => {
				if (current()) this.failed(err);
			});
			replication.on('error', (err) => {
				if (current()) this.failed(err);
			});
		}
	}

	/** Follows the replication for the sync state, the unsent count and the conflicts it brings. */
	private watchSync(handler: Handler): void {
		const { own, conflicts } = this.parts;
		this.tracker ??= this.parts.hub().track(own);
		const tracker = this.tracker;
		const current = () => this.handler === handler;
		for (const direction of ['push', 'pull'] as const) {
			const replication = handler[direction];
			const failed = (error: unknown) => {
				if (current()) tracker.event(direction, { type: 'failure', error });
			};
			replication.on('active', () => {
				if (current()) tracker.event(direction, { type: 'attempt' });
			});
			replication.on('change', (info) => {
				if (!current()) return;
				tracker.event(direction, { type: 'progress' });
				const docs = ((info as { docs?: PlainDoc[] } | undefined)?.docs ?? []).filter((doc) => typeof doc._id === 'string');
				if (direction === 'push') own.sent(docs.map((doc) => ({ id: doc._id as string, rev: String(doc._rev) })));
				else void conflicts.arrived(docs.map((doc) => doc._id as string));
			});
			replication.on('paused', (err) => {
				if (!current()) return;
				if (err) return failed(err);
				tracker.event(direction, { type: 'idle' });
				// Caught up towards the server: everything written here so far is there.
				if (direction === 'push') own.allSent();
			});
			replication.on('requestError', failed);
			replication.on('error', failed);
		}
	}
}

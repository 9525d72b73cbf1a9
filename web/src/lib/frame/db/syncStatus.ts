// The sync state the user sees: whether this device reaches the document
// server, how many of its changes are not there yet, when a conflict was last
// settled, and the notices of changes a settled conflict replaced.
//
// Each direction of each store's replication moves through a small state
// machine driven by the replication's events:
//
//   event            from any state                 note
//   attempt          active (paused → active)       offline and error stay until something gets through,
//                                                   so a retry that fails again does not flicker
//   progress         active                         documents moved
//   idle             paused                         caught up, waiting for changes
//   failure          offline | error                offline when no answer came (network, server down);
//                                                   error when the server refused or no login token is stored
//   (start)          active
//
// The page's state is the worst of all directions: error, then offline, then
// active, then paused.
import { writable, type Readable } from 'svelte/store';
import type { LostChange } from './conflicts';
import { pageStorage, type KeyValueStorage, type OwnWrites } from './ownWrites';
import { NO_TOKEN } from './sync';

export type SyncState = 'active' | 'paused' | 'offline' | 'error';
export type SyncEvent = { type: 'attempt' } | { type: 'progress' } | { type: 'idle' } | { type: 'failure'; error: unknown };

/** Whether a failed attempt reached no server (offline) or was refused by it (error). */
export function failureState(error: unknown): 'offline' | 'error' {
	const { status, message } = (error ?? {}) as { status?: unknown; message?: unknown };
	if (typeof status === 'number' && status >= 400) return 'error';
	if (message === NO_TOKEN) return 'error';
	return 'offline';
}

export function nextSyncState(state: SyncState, event: SyncEvent): SyncState {
	switch (event.type) {
		case 'attempt':
			return state === 'offline' || state === 'error' ? state : 'active';
		case 'progress':
			return 'active';
		case 'idle':
			return 'paused';
		case 'failure':
			return failureState(event.error);
	}
}

const RANK: Record<SyncState, number> = { error: 3, offline: 2, active: 1, paused: 0 };

/** The state shown for several directions and stores. */
export function worstState(states: Iterable<SyncState>): SyncState {
	let worst: SyncState = 'paused';
	for (const state of states) if (RANK[state] > RANK[worst]) worst = state;
	return worst;
}

/** A change of this device's user that a settled conflict replaced, as shown to them. */
export interface SyncNotice {
	key: string;
	/** What was changed: the record (and its project). */
	subject: string;
	/** One line per replaced field: its label and both values. */
	lines: string[];
	at: number;
}

export interface SyncSnapshot {
	state: SyncState;
	/** Documents with a change from here not yet on the server. */
	unsent: number;
	/** When a conflict was last settled (here, or one this device's change met). */
	settledAt: number | null;
	/** Notices not yet acknowledged, newest last. */
	notices: SyncNotice[];
}

/** Turns a lost change into the notice's subject and lines. */
export type ConflictDescriber = (change: LostChange) => Promise<{ subject: string; lines: string[] }>;

export interface SyncTracker {
	event(direction: 'push' | 'pull', event: SyncEvent): void;
	stop(): void;
}

const NOTICES_KEY = 'vqz_sync_notices';
const SETTLED_KEY = 'vqz_sync_settled_at';
const MAX_NOTICES = 50;

/** A value in a notice: empty, a list of files, something not shown in a line, or its text. */
export function shownValue(value: unknown): string {
	if (value === undefined || value === null || value === '') return '（空）';
	if (Array.isArray(value)) return value.length === 0 ? '（无）' : `${value.length} 项`;
	if (typeof value === 'object') return '（已修改）';
	const text = String(value);
	return text.length > 40 ? text.slice(0, 40) + '…' : text;
}

/** One line per replaced field: its label (its name when it has none) and both values. */
export function replacedLines(
	fields: LostChange['fields'],
	labels: Record<string, string>,
	show: (field: string, value: unknown) => string = (_field, value) => shownValue(value)
): string[] {
	return fields.map((f) => `${labels[f.field] ?? f.field}：你的「${show(f.field, f.mine)}」已被「${show(f.field, f.theirs)}」取代`);
}

/** Notices naming a record by its kind's noun and its `name` (its id without one), fields by their labels. */
export function labelledDescriber(noun: string, labels: Record<string, string>): ConflictDescriber {
	return async (change) => {
		const name = typeof change.record.name === 'string' && change.record.name ? change.record.name : change.id;
		return { subject: `${noun}「${name}」`, lines: replacedLines(change.fields, labels) };
	};
}

/** The notice of a kind nobody described: field names and plain values. */
export const plainDescriber: ConflictDescriber = labelledDescriber('记录', {});

export class SyncHub {
	private readonly directions = new Map<object, { push: SyncState; pull: SyncState; own: OwnWrites }>();
	private readonly describers = new Map<string, ConflictDescriber>();
	private settledAt: number | null = null;
	private notices: SyncNotice[];
	private readonly store = writable<SyncSnapshot>({ state: 'paused', unsent: 0, settledAt: null, notices: [] });

	constructor(private readonly storage: KeyValueStorage | null = null) {
		this.notices = this.readNotices();
		const settledAt = Number(this.read(SETTLED_KEY));
		this.settledAt = settledAt > 0 ? settledAt : null;
		this.publish();
	}

	get status(): Readable<SyncSnapshot> {
		return { subscribe: this.store.subscribe };
	}

	/** Follows one store's replication and its unsent count until `stop`. */
	track(own: OwnWrites): SyncTracker {
		const key = {};
		const entry = { push: 'active' as SyncState, pull: 'active' as SyncState, own };
		this.directions.set(key, entry);
		const unsubscribe = own.subscribe(() => this.publish());
		this.publish();
		return {
			event: (direction, event) => {
				if (!this.directions.has(key)) return;
				const next = nextSyncState(entry[direction], event);
				if (next === entry[direction]) return;
				entry[direction] = next;
				this.publish();
			},
			stop: () => {
				unsubscribe();
				this.directions.delete(key);
				this.publish();
			}
		};
	}

	/** How notices of a record kind are worded (labels of its fields, its values, the record named). */
	describe(kind: string, describer: ConflictDescriber): void {
		this.describers.set(kind, describer);
	}

	settled(at: number): void {
		this.settledAt = Math.max(this.settledAt ?? 0, at);
		this.write(SETTLED_KEY, String(this.settledAt));
		this.publish();
	}

	async lost(change: LostChange): Promise<void> {
		const describer = this.describers.get(change.kind) ?? plainDescriber;
		const text = await describer(change).catch(() => plainDescriber(change));
		this.notices = [...this.notices, { key: `${change.kind}:${change.id}:${change.at}`, ...text, at: change.at }].slice(-MAX_NOTICES);
		this.saveNotices();
		this.settled(change.at);
	}

	/** The user has read the notice (all of them without a key). */
	acknowledge(key?: string): void {
		this.notices = key === undefined ? [] : this.notices.filter((notice) => notice.key !== key);
		this.saveNotices();
		this.publish();
	}

	private snapshot(): SyncSnapshot {
		const states: SyncState[] = [];
		let unsent = 0;
		for (const { push, pull, own } of this.directions.values()) {
			states.push(push, pull);
			unsent += own.unsentCount;
		}
		return { state: worstState(states), unsent, settledAt: this.settledAt, notices: this.notices };
	}

	private publish(): void {
		this.store.set(this.snapshot());
	}

	private readNotices(): SyncNotice[] {
		try {
			const saved = JSON.parse(this.read(NOTICES_KEY) ?? '[]');
			return Array.isArray(saved) ? saved.filter((n) => n && typeof n.key === 'string' && Array.isArray(n.lines)) : [];
		} catch {
			return [];
		}
	}

	private saveNotices(): void {
		this.write(NOTICES_KEY, JSON.stringify(this.notices));
	}

	private read(key: string): string | null {
		try {
			return this.storage?.getItem(key) ?? null;
		} catch {
			return null;
		}
	}

	private write(key: string, value: string): void {
		try {
			this.storage?.setItem(key, value);
		} catch {
			// Kept for this run only.
		}
	}
}

/** The page's one hub: every store reports to it, the indicators read it. */
export const syncHub = new SyncHub(pageStorage());
export const syncStatus = syncHub.status;

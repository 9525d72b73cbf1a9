import { describe, expect, it } from 'vitest';
import { OwnWrites } from './ownWrites';
import { failureState, nextSyncState, SyncHub, worstState, type SyncEvent, type SyncSnapshot, type SyncState } from './syncStatus';
import { NO_TOKEN } from './sync';
import { memoryStorage } from './testKit';

const network = new TypeError('Failed to fetch');
const refused = Object.assign(new Error('unauthorized'), { status: 401 });

describe('the sync state machine', () => {
	it.each<[SyncState, SyncEvent, SyncState]>([
		['active', { type: 'idle' }, 'paused'],
		['paused', { type: 'attempt' }, 'active'],
		['paused', { type: 'progress' }, 'active'],
		['paused', { type: 'failure', error: network }, 'offline'],
		['active', { type: 'failure', error: refused }, 'error'],
		// A retry that has not got through yet does not flicker back to "active".
		['offline', { type: 'attempt' }, 'offline'],
		['error', { type: 'attempt' }, 'error'],
		['offline', { type: 'progress' }, 'active'],
		['offline', { type: 'idle' }, 'paused'],
		['error', { type: 'failure', error: network }, 'offline']
	])('%s, then %j: %s', (from, event, to) => {
		expect(nextSyncState(from, event)).toBe(to);
	});

	it.each<[unknown, string]>([
		[network, 'offline'],
		[new Error('There was a problem getting docs.'), 'offline'],
		[refused, 'error'],
		[{ status: 500 }, 'error'],
		[new Error(NO_TOKEN), 'error'],
		[undefined, 'offline']
	])('a failure %j is %s', (error, state) => {
		expect(failureState(error)).toBe(state);
	});

	it('shows the worst of all directions', () => {
		expect(worstState([])).toBe('paused');
		expect(worstState(['paused', 'active'])).toBe('active');
		expect(worstState(['active', 'offline', 'paused'])).toBe('offline');
		expect(worstState(['offline', 'error'])).toBe('error');
	});
});

describe('the sync hub', () => {
	const snapshot = (hub: SyncHub) => {
		let value!: SyncSnapshot;
		hub.status.subscribe((s) => (value = s))();
		return value;
	};

	it('adds up the stores: the worst state and every unsent change; a stopped store drops out', () => {
		const hub = new SyncHub(null);
		const [a, b] = [new OwnWrites('a', null), new OwnWrites('b', null)];
		const [ta, tb] = [hub.track(a), hub.track(b)];
		for (const t of [ta, tb]) for (const d of ['push', 'pull'] as const) t.event(d, { type: 'idle' });
		a.wrote([{ id: 'x', rev: '1-a' }]);
		b.wrote([{ id: 'y', rev: '2-b', base: '1-b' }, { id: 'z', rev: '1-c' }]);
		tb.event('push', { type: 'failure', error: network });
		expect(snapshot(hub)).toMatchObject({ state: 'offline', unsent: 3 });
		tb.stop();
		expect(snapshot(hub)).toMatchObject({ state: 'paused', unsent: 1 });
		a.sent([{ id: 'x', rev: '1-a' }]);
		expect(snapshot(hub).unsent).toBe(0);
	});

	it('keeps the notices and the last settled time until read, also across a restart', async () => {
		const storage = memoryStorage();
		const hub = new SyncHub(storage);
		hub.describe('parcel', async (change) => ({ subject: `地块 ${change.id}`, lines: change.fields.map((f) => f.field) }));
		await hub.lost({ kind: 'parcel', id: 'p1', fields: [{ field: 'examineState', mine: 2, theirs: 3 }], record: {}, at: 1000 });
		await hub.lost({ kind: 'lqz', id: 'l1', fields: [{ field: 'qzh', mine: 'a', theirs: 'b' }], record: {}, at: 2000 });
		const again = new SyncHub(storage);
		expect(snapshot(again)).toMatchObject({
			settledAt: 2000,
			notices: [
				{ subject: '地块 p1', lines: ['examineState'], at: 1000 },
				{ subject: '记录「l1」', lines: ['qzh：你的「a」已被「b」取代'], at: 2000 }
			]
		});
		again.acknowledge(snapshot(again).notices[0].key);
		expect(snapshot(new SyncHub(storage)).notices.map((n) => n.at)).toEqual([2000]);
		again.acknowledge();
		expect(snapshot(new SyncHub(storage))).toMatchObject({ notices: [], settledAt: 2000 });
	});
});

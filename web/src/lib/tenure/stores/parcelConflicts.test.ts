// @vitest-environment node
import '$lib/frame/db/testEnv';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { editDoc, startDocServer, syncDevice, uniqueKind, type DocServer } from '$lib/frame/db/testKit';
import { parcelConflictRule, settleReview } from './parcelConflicts';

const outline = (x: number) => ({ type: 'Feature', properties: {}, geometry: { type: 'Point', coordinates: [x, 0] } });
const parcel = (examineState: number, extra: Record<string, unknown> = {}) => ({
	projectId: 'project_1',
	polygon: outline(1),
	symj: '1.00',
	jsfwr: '李四',
	examineState,
	rejectReason: '',
	...extra
});
const rejected = (state: number, reason: string) => parcel(state, { rejectReason: reason });
const redrawn = (state: number) => parcel(state, { polygon: outline(2), symj: '2.00' });

describe('the review state of a parcel in conflict', () => {
	// [what happened, base, kept (first in the winning order), other, state and reason that stand]
	it.each<[string, Record<string, unknown> | null, Record<string, unknown>, Record<string, unknown>, [number, string]]>([
		['two reviewers: pass and reject, the rejection stands', parcel(1), parcel(2), rejected(3, '界址不清'), [3, '界址不清']],
		['two reviewers: reject and pass, the rejection stands', parcel(1), rejected(3, '界址不清'), parcel(2), [3, '界址不清']],
		['two approvers: pass and reject', parcel(2), parcel(4), rejected(5, '权属有争议'), [5, '权属有争议']],
		['two reviewers reject with other reasons: the kept one stands', parcel(1), rejected(3, '甲'), rejected(3, '乙'), [3, '甲']],
		['a second-level rejection over a third-level pass made after the second-level pass', parcel(1), parcel(4), rejected(3, '面积有误'), [3, '面积有误']],
		['a second-level rejection over a third-level rejection', parcel(1), rejected(5, '三审'), rejected(3, '二审'), [3, '二审']],
		['the further pass over the nearer one', parcel(0), parcel(1), parcel(2), [2, '']],
		['a verdict on one side only stands', parcel(1), parcel(1, { jsfwr: '王五' }), parcel(2), [2, '']],
		['a verdict made while the outline was redrawn elsewhere goes back to 待审核', parcel(0), redrawn(0), parcel(1), [0, '']],
		['likewise with the sides the other way round', parcel(1), parcel(2), redrawn(1), [0, '']],
		['a pass made while the parcel was redrawn and sent back to 待审核', parcel(1), parcel(2), redrawn(0), [0, '']],
		['a reset with a redrawn outline over a verdict', parcel(2), parcel(4), redrawn(0), [0, '']],
		['without the common revision: the stricter verdict', null, parcel(2), rejected(3, '界址不清'), [3, '界址不清']],
		['without the common revision, equal states: the kept side', null, rejected(5, '甲'), rejected(5, '乙'), [5, '甲']]
	])('%s', (_what, base, kept, other, [state, reason]) => {
		expect(settleReview(kept, other, base)).toEqual({ examineState: state, rejectReason: reason });
	});

	it('settles the same whichever device runs it: the result depends on the order of the leaves only', () => {
		const base = parcel(1);
		const a = parcel(2, { updatedAt: 5 });
		const b = rejected(3, '界址不清');
		expect(parcelConflictRule.merge(a, b, base)).toEqual(parcelConflictRule.merge(a, b, base));
		expect(settleReview(a, b, base)).toEqual(settleReview(b, a, base));
	});

	it('merges the other fields as any record and keeps the newest time stamp', () => {
		const base = parcel(1, { updatedAt: 1 });
		const kept = parcel(2, { updatedAt: 3 });
		const other = rejected(3, '界址不清');
		Object.assign(other, { jsfwr: '王五', updatedAt: 2 });
		expect(parcelConflictRule.merge(kept, other, base)).toEqual({ ...parcel(3, { rejectReason: '界址不清', jsfwr: '王五' }), updatedAt: 3 });
	});
});

describe('two reviewers stepping the same parcel, one of them offline', () => {
	let server: DocServer;
	beforeAll(async () => {
		server = await startDocServer();
	});
	afterAll(async () => {
		await server?.close();
	});

	it('the rejection stands on the server and on both devices; the reviewer whose pass was replaced is told', async () => {
		const kind = uniqueKind('parcel');
		await server.db('vqz_' + kind).put({ _id: 'parcel_1_a', ...parcel(1), updatedAt: 1 });
		const [online, offline] = [syncDevice(server, kind, undefined, parcelConflictRule), syncDevice(server, kind, 'memory', parcelConflictRule)];
		await online.syncOnce();
		await offline.syncOnce();

		// The offline reviewer passes twice over (its leaf wins the database's order); the online one rejects.
		await editDoc(offline.db, 'parcel_1_a', { examineState: 2 });
		await editDoc(offline.db, 'parcel_1_a', { jsfwr: '李四' });
		await editDoc(online.db, 'parcel_1_a', { examineState: 3, rejectReason: '界址不清' });
		await online.syncOnce();
		await offline.syncOnce();
		await offline.syncOnce();
		await online.syncOnce();

		const remote = await server.db('vqz_' + kind).get('parcel_1_a', { conflicts: true });
		expect(remote).toMatchObject({ examineState: 3, rejectReason: '界址不清' });
		expect(remote._conflicts).toBeUndefined();
		for (const device of [online, offline]) expect(await device.db.get('parcel_1_a')).toMatchObject({ examineState: 3, rejectReason: '界址不清' });
		expect(online.notices()).toEqual([]);
		expect(offline.notices().map((n) => n.lines)).toEqual([['examineState：你的「2」已被「3」取代']]);
	});
});

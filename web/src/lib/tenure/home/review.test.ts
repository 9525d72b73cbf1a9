import { describe, expect, it } from 'vitest';
import type { Doc, ParcelView } from '../records';
import { fakeServices } from '../testServices';
import {
	ALL_TECHNICIANS,
	applyTechnicianFilter,
	MSG_REVIEW_FAILED,
	MSG_STATE_CHANGED,
	reviewButton,
	reviewRows,
	reviewStep,
	technicianOptions,
	ticksAfterFilter
} from './review';

function row(id: string, examineState: number, parcelPermission = 2, jsfwr = '小林'): ParcelView {
	return {
		projectId: 'p',
		parcelId: id,
		parcelPermission,
		polygon: null,
		jUid: 'u',
		jsfwr,
		symj: '',
		examineState,
		rejectReason: '',
		quanShuRen: [],
		visiable: true,
		index: 1
	};
}

/** A parcel store in memory; `failing` ids answer no reply on write, as the stores do. */
function memoryStore(docs: Record<string, Doc>, failing = new Set<string>()) {
	const writes: Doc[] = [];
	return {
		writes,
		async singleDoc(id: string) {
			if (!docs[id]) throw new Error('missing');
			return { ...docs[id] } as never;
		},
		async editDoc(doc: Doc) {
			if (failing.has(String(doc._id))) return undefined;
			writes.push(doc);
			docs[String(doc._id)] = { ...doc };
			return { ok: true, id: String(doc._id), rev: '2' } as never;
		}
	};
}

describe('review steps', () => {
	it.each([
		// [permission, state, verdict, approver, step]
		[4, 0, 'pass', false, [0, 1]],
		[4, 0, 'reject', false, null],
		[4, 1, 'pass', false, null],
		[0, 1, 'pass', false, [1, 2]],
		[0, 1, 'reject', false, [1, 3]],
		[0, 0, 'pass', false, null],
		[1, 2, 'pass', true, [2, 4]],
		[1, 2, 'reject', true, [2, 5]],
		[4, 2, 'pass', true, [2, 4]],
		[1, 1, 'pass', true, null],
		[3, 0, 'pass', false, null],
		[2, 1, 'pass', false, null]
	] as const)('permission %i in state %i, %s (approver %s) steps %j', (permission, state, verdict, approver, step) => {
		expect(reviewStep(row('a', state, permission), verdict, approver)).toEqual(step);
	});

	it.each([
		[4, 0, '一级审核'],
		[0, 1, '二级审核'],
		[1, 2, '三级审核'],
		[4, 1, null],
		[3, 0, null],
		[0, 2, null]
	])('permission %i in state %i shows %s', (permission, state, button) => {
		expect(reviewButton(row('a', state, permission))).toBe(button);
	});

	it('stores each step before the row shows it, hides passed rows, keeps the reason of a rejection', async () => {
		const store = memoryStore({ a: { _id: 'a', examineState: 2 }, b: { _id: 'b', examineState: 2 } });
		const services = fakeServices();
		const rows = [row('a', 2, 1), row('b', 2, 1)];
		expect(await reviewRows(store, services, rows, 'reject', true, '界址不清')).toEqual(rows);
		expect(rows.map((r) => [r.examineState, r.rejectReason, r.visiable])).toEqual([[5, '界址不清', true], [5, '界址不清', true]]);
		expect(store.writes.map((d) => [d._id, d.examineState, d.rejectReason])).toEqual([['a', 5, '界址不清'], ['b', 5, '界址不清']]);

		const passing = [row('c', 1, 0)];
		const second = memoryStore({ c: { _id: 'c', examineState: 1, rejectReason: '旧理由' } });
		await reviewRows(second, services, passing, 'pass', false);
		expect(passing[0]).toMatchObject({ examineState: 2, visiable: false });
		// A pass leaves the last rejection's reason as it was.
		expect(second.writes[0]).toMatchObject({ examineState: 2, rejectReason: '旧理由' });
		expect(services.reports).toEqual([]);
	});

	it('shows a failed write, leaves that row and stops there', async () => {
		const store = memoryStore({ a: { _id: 'a', examineState: 2 }, b: { _id: 'b', examineState: 2 }, c: { _id: 'c', examineState: 2 } }, new Set(['b']));
		const services = fakeServices();
		const rows = [row('a', 2, 1), row('b', 2, 1), row('c', 2, 1)];
		const done = await reviewRows(store, services, rows, 'pass', true);
		expect(done.map((r) => r.parcelId)).toEqual(['a']);
		expect(rows.map((r) => [r.examineState, r.visiable])).toEqual([[4, false], [2, true], [2, true]]);
		expect(services.reports).toEqual([MSG_REVIEW_FAILED]);
	});

	it('refuses a step from a state the stored parcel has left, and shows the stored state', async () => {
		// Re-saved by its technician after a rejection since the rows were read.
		const store = memoryStore({ a: { _id: 'a', examineState: 0, rejectReason: '面积不符' } });
		const services = fakeServices();
		const stale = row('a', 1, 0);
		expect(await reviewRows(store, services, [stale], 'pass', false)).toEqual([]);
		expect(stale).toMatchObject({ examineState: 0, rejectReason: '面积不符', visiable: true });
		expect(store.writes).toEqual([]);
		expect(services.reports).toEqual([MSG_STATE_CHANGED]);
	});

	it('a parcel that cannot be read is a failed step', async () => {
		const services = fakeServices();
		const lost = row('gone', 2, 1);
		expect(await reviewRows(memoryStore({}), services, [lost], 'pass', true)).toEqual([]);
		expect(lost.examineState).toBe(2);
		expect(services.reports).toEqual([MSG_REVIEW_FAILED]);
	});
});

describe("the approver's technician filter", () => {
	it('offers all, the technicians, then both leaders (an absent one as an empty option)', () => {
		expect(technicianOptions({ jiShu: [{ nickname: '小林' }, { nickname: '小周' }], pl: { nickname: '老王' }, tl: null })).toEqual([
			ALL_TECHNICIANS,
			'小林',
			'小周',
			'老王',
			''
		]);
	});

	it('shows one technician’s rows, approvers still only state 2, and keeps only their ticks', () => {
		const rows = [row('a', 2, 1, '小林'), row('b', 2, 1, '小周'), row('c', 1, 1, '小林'), row('d', 0, 4, '小周')];
		applyTechnicianFilter(rows, '小周');
		expect(rows.map((r) => r.visiable)).toEqual([false, true, false, true]);
		expect(ticksAfterFilter(rows, ['a', 'b'], '小周')).toEqual(['b']);
		applyTechnicianFilter(rows, ALL_TECHNICIANS);
		expect(rows.map((r) => r.visiable)).toEqual([true, true, false, true]);
		expect(ticksAfterFilter(rows, ['a', 'b'], ALL_TECHNICIANS)).toEqual(['a', 'b']);
	});
});

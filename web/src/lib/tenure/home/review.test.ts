// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Doc, ParcelView } from '../records';
import { fakeServices } from '../testServices';
import {
	ALL_TECHNICIANS,
	MSG_REVIEW_FAILED,
	MSG_STATE_CHANGED,
	reviewButton,
	reviewStep,
	shownForTechnician,
	technicianOptions,
	ticksAfterFilter,
	writeReviewStep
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

/**
 * A parcel store in memory. A write of an id in `crossed` is refused once, as
 * the stores refuse a write over a revision changed meanwhile, after that
 * change (`crossed`'s fields) is stored.
 */
function memoryStore(docs: Record<string, Doc>, crossed: Record<string, Doc> = {}) {
	const writes: Doc[] = [];
	return {
		writes,
		async singleDoc(id: string) {
			if (!docs[id]) throw new Error('missing');
			return { ...docs[id] } as never;
		},
		async editDoc(doc: Doc) {
			const id = String(doc._id);
			if (crossed[id]) {
				docs[id] = { ...docs[id], ...crossed[id] };
				delete crossed[id];
				return undefined;
			}
			writes.push(doc);
			docs[id] = { ...doc };
			return { ok: true, id, rev: '2' } as never;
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

	it.each([
		{
			case: 'a rejection is stored with its reason',
			stored: { examineState: 1, rejectReason: '' },
			step: [1, 3],
			reason: '界址不清',
			outcome: { ok: true, state: 3, reason: '界址不清' },
			written: [[3, '界址不清']],
			reports: []
		},
		{
			case: 'a pass leaves the last rejection’s reason as it was',
			stored: { examineState: 1, rejectReason: '旧理由' },
			step: [1, 2],
			outcome: { ok: true, state: 2, reason: '旧理由' },
			written: [[2, '旧理由']],
			reports: []
		},
		{
			case: 'a step from a state the stored parcel has left is refused, with the stored state',
			stored: { examineState: 0, rejectReason: '面积不符' },
			step: [1, 2],
			outcome: { ok: false, state: 0, reason: '面积不符' },
			written: [],
			reports: [MSG_STATE_CHANGED]
		},
		{
			case: 'another verdict written between the read and the write is found and the step refused',
			stored: { examineState: 2, rejectReason: '' },
			crossed: { examineState: 5, rejectReason: '三审驳回' },
			step: [2, 4],
			outcome: { ok: false, state: 5, reason: '三审驳回' },
			written: [],
			reports: [MSG_STATE_CHANGED]
		},
		{
			case: 'a write crossed by a change that left the state is written again',
			stored: { examineState: 2, rejectReason: '' },
			crossed: { updatedAt: 5 },
			step: [2, 4],
			outcome: { ok: true, state: 4, reason: '' },
			written: [[4, '']],
			reports: []
		}
	])('$case', async ({ stored, crossed, step, reason, outcome, written, reports }) => {
		const store = memoryStore({ a: { _id: 'a', ...stored } }, crossed ? { a: crossed } : {});
		const services = fakeServices();
		const seen = row('a', step[0], 0);
		expect(await writeReviewStep(store, services, seen, step as [number, number], reason)).toEqual(outcome);
		expect(store.writes.map((d) => [d.examineState, d.rejectReason])).toEqual(written);
		expect(services.reports).toEqual(reports);
		// The row the reviewer saw is never changed here: the home replaces it.
		expect(seen.examineState).toBe(step[0]);
	});

	it('a parcel that cannot be read is a failed step, shown to the user', async () => {
		const services = fakeServices();
		const lost = row('gone', 2, 1);
		expect(await writeReviewStep(memoryStore({}), services, lost, [2, 4])).toEqual({ ok: false, state: 2, reason: '' });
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
		expect(rows.map((r) => shownForTechnician(r, '小周'))).toEqual([false, true, false, true]);
		expect(ticksAfterFilter(rows, ['a', 'b'], '小周')).toEqual(['b']);
		expect(rows.map((r) => shownForTechnician(r, ALL_TECHNICIANS))).toEqual([true, true, false, true]);
		expect(ticksAfterFilter(rows, ['a', 'b'], ALL_TECHNICIANS)).toEqual(['a', 'b']);
	});
});

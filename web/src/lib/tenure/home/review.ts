// The three-level review of parcels: who may pass or reject which rows, and
// the writes. A step is written to the parcel's stored document first and
// reaches the row only once the store took it, so a badge never shows a state
// that is not stored.
import {
	isApprover,
	isProjectLeader,
	mayEditInList,
	mayReject,
	mayWriteParcel,
	reviewButton as buttonRule,
	reviewStep as stepRule,
	type Verdict as RuleVerdict
} from '$lib/frame/shell/menuRights';
import type { TenureStore } from '../load';
import { EXAMINE_STATES, type ParcelView, type Doc } from '../records';
import type { TenureServices } from '../services';

/** Number badge and state text colour, by `examineState`. */
export const STATE_COLORS = ['#73839D', '#3DA2F2', '#01A463', '#EB6447', '#117760', '#FC973D'] as const;

export const stateText = (state: unknown): string => (typeof state === 'number' ? (EXAMINE_STATES[state] ?? '') : '');
export const stateColor = (state: unknown): string => (typeof state === 'number' ? (STATE_COLORS[state] ?? '#73839D') : '#73839D');

export const MSG_PICK_PARCEL = '请选择要审核的宗地';
export const MSG_REVIEW_FAILED = '审核失败，请重试';
export const MSG_STATE_CHANGED = '该宗地的审核状态已变更，请重新审核';

/** The filter's "all technicians" choice. */
export const ALL_TECHNICIANS = '技术服务人员';

// Who may do what lives with the other rights rules: users in `dUid` get the
// approver's tools (filter, ticks, "全选", the card and "三级审核"), leaders only pass.
export { isApprover, isProjectLeader as isLeader, mayReject };

/** Rows may be edited in the list by their technician and the leaders, while new or rejected. */
export const mayEdit = (row: ParcelView): boolean => mayEditInList(row.parcelPermission, row.examineState);

export const mayDelete = (row: ParcelView): boolean => mayWriteParcel(row.parcelPermission);

/** The review button of the read view, or null when the user has none for this row. */
export const reviewButton = (row: ParcelView): string | null => buttonRule(row.parcelPermission, row.examineState);

export type Verdict = RuleVerdict;

/**
 * The step a verdict on one row makes: [from, to], or null when the user has
 * no such step on the row. Approvers step every ticked row in state 2.
 */
export const reviewStep = (row: ParcelView, verdict: Verdict, approver: boolean): [number, number] | null =>
	stepRule(row.parcelPermission, row.examineState, verdict, approver);

type ParcelStore = Pick<TenureStore, 'singleDoc' | 'editDoc'>;

/** What a review step left stored: whether it was written, and the parcel's state and reason now. */
export interface StepOutcome {
	ok: boolean;
	state: number;
	reason: string;
}

const storedState = (doc: Doc) => (typeof doc.examineState === 'number' ? doc.examineState : Number(doc.examineState) || 0);

/**
 * Writes one review step against the parcel's stored state, read at the
 * click: if it is no longer the step's starting state (another reviewer's
 * verdict, or an edit that set the verdict back, came first), the step is
 * refused and the user told, and the outcome carries the stored state for the
 * row to show. A write refused because the parcel changed between the read
 * and the write is checked again the same way. Failures are shown to the user
 * and leave the row as it was.
 */
export async function writeReviewStep(
	parcels: ParcelStore,
	services: Pick<TenureServices, 'report' | 'log'>,
	row: ParcelView,
	[from, to]: [number, number],
	reason?: string
): Promise<StepOutcome> {
	const unchanged = { ok: false, state: row.examineState, reason: row.rejectReason };
	for (let round = 0; round < 3; round++) {
		let doc: Doc;
		try {
			doc = await parcels.singleDoc(row.parcelId);
		} catch (error) {
			services.log.error(`${MSG_REVIEW_FAILED}: ${error instanceof Error ? error.message : String(error)}`);
			services.report(MSG_REVIEW_FAILED);
			return unchanged;
		}
		const stored = storedState(doc);
		const storedReason = typeof doc.rejectReason === 'string' ? doc.rejectReason : row.rejectReason;
		if (stored !== from) {
			services.report(MSG_STATE_CHANGED);
			return { ok: false, state: stored, reason: storedReason };
		}
		doc.examineState = to;
		if (reason !== undefined) doc.rejectReason = reason;
		const reply = await parcels.editDoc(doc).catch(() => undefined);
		if (reply) return { ok: true, state: to, reason: reason ?? storedReason };
	}
	services.log.error(`${MSG_REVIEW_FAILED}: ${row.parcelId}`);
	services.report(MSG_REVIEW_FAILED);
	return unchanged;
}

// ---- the approver's technician filter

interface Staff {
	nickname?: string;
}
export interface StaffsLike {
	pl?: Staff | null;
	tl?: Staff | null;
	jiShu?: Staff[];
}

/** "技术服务人员" (all), the technicians, then the two leaders (an absent leader gives an empty option). */
export function technicianOptions(staffs: StaffsLike | null | undefined): string[] {
	return [
		ALL_TECHNICIANS,
		...(staffs?.jiShu ?? []).map((s) => s.nickname ?? ''),
		staffs?.pl?.nickname ?? '',
		staffs?.tl?.nickname ?? ''
	];
}

/** Whether the approver's filter shows a row: the chosen technician's rows; approvers' rows stay limited to state 2. */
export const shownForTechnician = (row: ParcelView, option: string): boolean =>
	(option === ALL_TECHNICIANS || row.jsfwr === option) && (row.parcelPermission !== 1 || row.examineState === 2);

/** The ticks that stay after choosing a technician. */
export function ticksAfterFilter(rows: ParcelView[], ticked: string[], option: string): string[] {
	if (option === ALL_TECHNICIANS) return ticked;
	const of = new Set(rows.filter((r) => r.jsfwr === option).map((r) => r.parcelId));
	return ticked.filter((id) => of.has(id));
}

/** Whether a row's outline has no geometry (the map then only clears its tools). */
export function hasNoGeometry(polygon: unknown): boolean {
	return !(polygon && typeof polygon === 'object' && (polygon as { geometry?: unknown }).geometry);
}

/** What the list tells the panel when its selection changes; -1 selects nothing. */
export interface SelectParcelDetail {
	parcelId: string | -1;
	selectedItemIndex: number;
	noGeometry?: boolean;
}

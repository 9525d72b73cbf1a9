// How a replication conflict of a parcel is settled. Its fields merge field by
// field like any record's (see `conflicts`), except the review: `examineState`
// and `rejectReason` are one verdict and are settled together, by this rule:
//
// 1. Only one side changed the review: its verdict stands, unless the other
//    side changed the outline (`polygon`, `symj`) and the verdict is a step of
//    the review (not a return to 待审核): that verdict judged an outline that
//    is no longer the parcel's, so the parcel goes back to 待审核.
// 2. Both sides changed the review, one of them together with the outline:
//    that side's review stands (a changed parcel is reviewed again).
// 3. Otherwise (two reviewers decided at once, or the revision both came
//    from is not held here) the stricter verdict stands: a rejection over any
//    pass, the earlier level's rejection (二审未通过) over the later one's
//    (三审未通过); between passes the further one (三审通过 over 二审通过
//    over 一审通过), and 待审核 last. Between equal states the side the
//    database's winning order keeps first stands, reason and all.
//
// The reviewer whose verdict did not stand is told on their device (see
// `conflicts`: their own revision met the conflict).
import { sameData } from '$lib/frame/sameData';
import { mergeFieldwise, type ConflictRule, type Doc } from '$lib/frame/db/conflicts';

const REVIEW = ['examineState', 'rejectReason'] as const;
const OUTLINE = ['polygon', 'symj'] as const;

const stateOf = (doc: Doc): number => (typeof doc.examineState === 'number' ? doc.examineState : Number(doc.examineState) || 0);

/** Higher stands: rejections first (二审未通过, 三审未通过), then passes from the furthest, 待审核 last. */
const PRECEDENCE: Record<number, number> = { 3: 6, 5: 5, 4: 4, 2: 3, 1: 2, 0: 1 };
const precedence = (doc: Doc) => PRECEDENCE[stateOf(doc)] ?? 0;

const changed = (doc: Doc, base: Doc, fields: readonly string[]) => fields.some((field) => !sameData(doc[field], base[field]));

type Review = Pick<Doc, (typeof REVIEW)[number]>;
const reviewOf = (doc: Doc): Review => ({ examineState: doc.examineState, rejectReason: doc.rejectReason });

/** The review fields that stand when `kept` and `other` settle (see the top of this file). */
export function settleReview(kept: Doc, other: Doc, base: Doc | null): Review {
	if (base) {
		const keptReview = changed(kept, base, REVIEW);
		const otherReview = changed(other, base, REVIEW);
		const keptOutline = changed(kept, base, OUTLINE);
		const otherOutline = changed(other, base, OUTLINE);
		if (keptReview !== otherReview) {
			const [decided, outlined] = keptReview ? [kept, otherOutline] : [other, keptOutline];
			return outlined && stateOf(decided) !== 0 ? { examineState: 0, rejectReason: base.rejectReason } : reviewOf(decided);
		}
		if (!keptReview) return reviewOf(kept);
		if (keptOutline !== otherOutline) return reviewOf(keptOutline ? kept : other);
	}
	return reviewOf(precedence(other) > precedence(kept) ? other : kept);
}

export const parcelConflictRule: ConflictRule = {
	merge(kept, other, base) {
		const record = mergeFieldwise(kept, other, base);
		const review = settleReview(kept, other, base);
		for (const field of REVIEW) {
			if (review[field] === undefined) delete record[field];
			else record[field] = review[field];
		}
		return record;
	}
};

// The lines of the map-mode list: every parcel, hidden in the parcel list or not.
import { EXAMINE_STATES, KIND_BDC, KIND_LQZ, KIND_XY, readAgreement, type ParcelView } from '../records';

export interface MapModeLine {
	name: string;
	phone: string;
	area: string;
	kind: string;
	technician: string;
	endDate: string;
	/** The review state, or null when the parcel has none. */
	state: number | null;
	stateText: string;
}

const text = (value: unknown) => (value == null ? '' : String(value));

/** The first right holder's end date, by its kind (an agreement written by either path counts). */
function endDate(row: ParcelView): string {
	const first = row.quanShuRen[0];
	if (!first) return '';
	if (first.zjlx === KIND_LQZ) return text(first.lqz?.lqzZzrq);
	if (first.zjlx === KIND_BDC) return text(first.bdc?.bdcZzrq);
	if (first.zjlx === KIND_XY) {
		const agreement = first.xy?.[0];
		return agreement ? readAgreement(agreement, 'list').zzrq : '';
	}
	return '';
}

export function mapModeLine(row: ParcelView): MapModeLine {
	const first = row.quanShuRen[0];
	const state = typeof row.examineState === 'number' && EXAMINE_STATES[row.examineState] !== undefined ? row.examineState : null;
	return {
		name: text(first?.name),
		phone: text(first?.phone),
		area: `${text(row.symj)} 亩`,
		kind: text(first?.zjlx),
		technician: text(row.jsfwr),
		endDate: endDate(row),
		state,
		stateText: state === null ? '' : EXAMINE_STATES[state]
	};
}

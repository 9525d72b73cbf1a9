// What the project home computes from its records: the project's people, the
// overview, the divider, the user's own parcels, the area-unit switch, which
// parcel a map outline belongs to, and the rows after a change elsewhere.
import { sameData } from '$lib/frame/sameData';
import { namedIn, sameUser } from '$lib/frame/userId';
import { nextTask } from '$lib/frame/tasks';
import { areaInUnit } from '../area';
import { EXAMINE_STATES, type Doc, type ParcelFormState, type ParcelView } from '../records';

export interface StaffOption extends Record<string, unknown> {
	uid: unknown;
	nickname: string;
	label: string;
	value: unknown;
}

export interface ProjectStaffs {
	pl: StaffOption | null;
	tl: StaffOption | null;
	sd: StaffOption[];
	jiShu: StaffOption[];
	shenHe: StaffOption[];
}

export const emptyStaffs = (): ProjectStaffs => ({ pl: null, tl: null, sd: [], jiShu: [], shenHe: [] });

export interface ProjectInfo extends Doc {
	_id: string;
	name?: string;
	province?: string;
	city?: string;
	county?: string;
	lngLat?: [number, number];
	area?: unknown;
	remark?: string;
	plUid?: unknown;
	tlUid?: unknown;
	jUid?: unknown;
	sUid?: unknown;
	dUid?: unknown;
}

/** The project's people out of the company roster, in roster order; roles whose user is not on it are missing. */
export function buildStaffs(project: ProjectInfo | null, roster: unknown): ProjectStaffs {
	if (!Array.isArray(roster)) throw new Error('花名册不是列表');
	const members: StaffOption[] = roster
		.filter((m) => m && typeof m === 'object')
		.map((m) => ({ ...m, label: m.nickname, value: m.uid }));
	if (!project) return emptyStaffs();
	return {
		pl: members.find((m) => sameUser(m.uid, project.plUid)) ?? null,
		tl: members.find((m) => sameUser(m.uid, project.tlUid)) ?? null,
		sd: members.filter((m) => namedIn(project.dUid, m.uid)),
		jiShu: members.filter((m) => namedIn(project.jUid, m.uid)),
		shenHe: members.filter((m) => namedIn(project.sUid, m.uid))
	};
}

export interface OverviewItem {
	label: string;
	value: string;
	/** Spans both columns of the grid. */
	wide?: boolean;
}

const names = (staff: StaffOption[]) => staff.map((s) => s.nickname).join('、');
const text = (value: unknown) => (value === undefined || value === null ? '' : String(value));

function position(lngLat: unknown): string {
	if (!Array.isArray(lngLat) || lngLat.length < 2) return '';
	const [lng, lat] = lngLat.map(Number);
	if (!Number.isFinite(lng) || !Number.isFinite(lat)) return '';
	return `${lat.toFixed(3)}° , ${lng.toFixed(3)}°`;
}

/** The ten lines of the project overview; the last two span both columns. */
export function overviewItems(project: ProjectInfo | null, staffs: ProjectStaffs): OverviewItem[] {
	const p = project ?? ({ _id: '' } as ProjectInfo);
	return [
		{ label: '项目名称', value: text(p.name) },
		{ label: '项目位置', value: text(p.province) + text(p.city) + text(p.county) },
		{ label: '坐标位置', value: position(p.lngLat) },
		{ label: '总\u00a0 面\u00a0 积', value: text(p.area) },
		{ label: '项目负责人', value: text(staffs.pl?.nickname) },
		{ label: '技术负责人', value: text(staffs.tl?.nickname) },
		{ label: '技术服务人员', value: names(staffs.jiShu) },
		{ label: '审核员', value: names(staffs.shenHe) },
		{ label: '审定员', value: names(staffs.sd), wide: true },
		{ label: '项目介绍', value: text(p.remark), wide: true }
	];
}

export const MIN_PANEL_PERCENT = 30;
export const MAX_PANEL_PERCENT = 80;

/** The panel's width in percent for a pointer at `x` over a container starting at `left`. */
export function panelPercent(x: number, left: number, width: number): number {
	if (!(width > 0)) return MIN_PANEL_PERCENT;
	const percent = ((x - left) / width) * 100;
	return Math.min(MAX_PANEL_PERCENT, Math.max(MIN_PANEL_PERCENT, percent));
}

/** Parcels the user works on, matched by nickname as they are stored. */
export function ownParcelIds(rows: readonly ParcelView[], nickname: string): string[] {
	return rows.filter((row) => row.jsfwr === nickname).map((row) => row.parcelId);
}

/**
 * The area-unit switch, after the select changed: the area is converted into
 * the new unit (`areaInUnit`).
 */
export function changeAreaUnit(form: ParcelFormState, kind: 0 | 1): void {
	const [areaKey, unitKey] = kind === 0 ? ['inputLqzMj', 'inputLqzMjUnit'] : ['inputBdcMj', 'inputBdcMjUnit'];
	const area = form[areaKey];
	if (area === '' || area === null || area === undefined) return;
	const value = Number(area);
	// A half-typed area is left for the user to finish rather than turned into NaN.
	if (!Number.isFinite(value)) return;
	const converted = areaInUnit(value, String(form[unitKey] ?? ''));
	if (converted !== undefined) form[areaKey] = converted;
}

/** The state label of a row. */
export const examineText = (state: number): string => EXAMINE_STATES[state] ?? '';

type Feature = { type?: string; properties?: Record<string, unknown> | null; geometry?: unknown };

/**
 * The outline the map reported, fit to be stored into the parcel it was made
 * for; null when it names another parcel or no parcel is being edited. Host
 * answers come back without properties, so an outline without an id belongs
 * to the edited parcel; its id and technician are put back.
 */
export function outlineForParcel(outline: unknown, parcelId: string | null, jUid: unknown): Feature | null | undefined {
	if (!parcelId) return undefined;
	if (outline === null) return null;
	if (!outline || typeof outline !== 'object') return undefined;
	const feature = outline as Feature;
	if (feature.type !== 'Feature') return undefined;
	const named = feature.properties?.id;
	if (named !== undefined && named !== null && named !== '' && String(named) !== parcelId) return undefined;
	return { ...feature, properties: { ...(feature.properties ?? {}), id: parcelId, jUid: feature.properties?.jUid ?? jUid } };
}

export interface MergeResult {
	rows: ParcelView[];
	/** The kept row differs from what the stores now hold. */
	keptChanged: boolean;
}

/** What only the page holds of a row: left out when rows are compared with what the stores gave. */
const PAGE_ONLY = new Set(['visiable', 'index']);

/**
 * For each fresh row, whether the stores give it as they gave it last time
 * (`stored`, by parcel id; null for a row they did not give). Worked through
 * in slices, so a large project keeps the page answering meanwhile.
 */
export async function unchangedRows(
	fresh: readonly ParcelView[],
	stored: ReadonlyMap<string, ParcelView>,
	slice = 500
): Promise<(boolean | null)[]> {
	const unchanged: (boolean | null)[] = [];
	for (let i = 0; i < fresh.length; i++) {
		if (i > 0 && i % slice === 0) await nextTask();
		const last = stored.get(fresh[i].parcelId);
		unchanged.push(last ? sameData(last, fresh[i], PAGE_ONLY) : null);
	}
	return unchanged;
}

/** A row's stored content, without what only the page holds. */
const storedForm = (row: ParcelView) => ({ ...row, visiable: undefined, index: undefined, parcelPermission: undefined });

/**
 * The rows after the stores changed: the stores' rows in their order, except
 * the row the user is editing, which stays the very object under their hands.
 * Rows keep their shown state (`visiable`) unless their review state changed.
 * Unchanged rows stay the same objects, so views of them are not rebuilt.
 * `unchanged` (from `unchangedRows`) tells for each fresh row whether the
 * stores give it as they did last time; for the rows it cannot tell, the
 * shown row itself is compared (reading a large list of reactive rows in
 * full is slow). `keptStored` is a copy of the edited row as the stores gave
 * it before the user's edit: what the user typed since is then no change;
 * without it the edited row as it stands is compared.
 */
export function mergeRows(
	current: readonly ParcelView[],
	fresh: ParcelView[],
	keepParcelId: string | null,
	unchanged: readonly (boolean | null)[] = [],
	keptStored?: ParcelView
): MergeResult {
	const before = new Map(current.map((row) => [row.parcelId, row]));
	let keptChanged = false;
	const rows = fresh.map((row, i) => {
		const old = before.get(row.parcelId);
		if (!old) return row;
		if (row.parcelId === keepParcelId) {
			keptChanged ||= !sameData(storedForm(keptStored ?? old), storedForm(row));
			old.index = i + 1;
			return old;
		}
		const same = unchanged[i] ?? sameData({ ...old, index: undefined }, { ...row, visiable: old.visiable, index: undefined });
		if (old.examineState === row.examineState) row.visiable = old.visiable;
		if (same) {
			old.index = i + 1;
			return old;
		}
		return row;
	});
	// An edited row not stored yet (or gone elsewhere meanwhile) stays until its edit closes.
	if (keepParcelId && !rows.some((row) => row.parcelId === keepParcelId)) {
		const kept = before.get(keepParcelId);
		if (kept) rows.push(kept);
	}
	return { rows, keptChanged };
}

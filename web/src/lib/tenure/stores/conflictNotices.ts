// How the notice of a change replaced by a settled conflict names the tenure
// record and its fields: the parcel by its first right holder and its
// project, fields by the labels the forms show, values as the user saw them.
import type { LostChange } from '$lib/frame/db/conflicts';
import { replacedLines, shownValue, syncHub } from '$lib/frame/db/syncStatus';
import { BDC, LQZ, storedLabels } from '$lib/tenure/certificateFields';
import { EXAMINE_STATES } from '$lib/tenure/records';
import type { LinkedTenureStore } from './tenureStores';

const PARCEL_LABELS: Record<string, string> = {
	polygon: '地块范围',
	symj: '受益面积',
	jsfwr: '技术服务人',
	jUid: '技术服务人',
	examineState: '审核状态',
	rejectReason: '未通过原因'
};
const RIGHTER_LABELS: Record<string, string> = {
	name: '姓名',
	phone: '手机号',
	idCard: '身份证',
	zjlx: '证件类型',
	syrxm: '受益人姓名',
	skyh: '收款银行',
	skzh: '收款账号',
	fzbl: '分账比例',
	fj: '其他附件'
};
const LQZ_LABELS = storedLabels(LQZ);
const BDCQZ_LABELS = storedLabels(BDC);
const PROTOCOL_LABELS: Record<string, string> = {
	name: '协议名称',
	xyMc: '协议名称',
	qsrq: '起始日期',
	xyQsrq: '起始日期',
	zzrq: '终止日期',
	xyZzrq: '终止日期',
	zmcl: '证明材料',
	xyZmcl: '证明材料'
};

const KINDS: Record<string, { noun: string; labels: Record<string, string> }> = {
	parcel: { noun: '地块', labels: PARCEL_LABELS },
	righter: { noun: '权属人', labels: RIGHTER_LABELS },
	lqz: { noun: '林权证', labels: LQZ_LABELS },
	bdcqz: { noun: '不动产权证', labels: BDCQZ_LABELS },
	protocol: { noun: '协议', labels: PROTOCOL_LABELS }
};

/** A value as the user knows it: review states by name, outlines and file lists by what they are. */
export function tenureValue(field: string, value: unknown): string {
	if (field === 'examineState' && value !== undefined && value !== null && value !== '') return EXAMINE_STATES[Number(value)] ?? String(value);
	if (field === 'polygon' && value) return '（地块范围）';
	if (Array.isArray(value) && value.length > 0) return `${value.length} 个文件`;
	return shownValue(value);
}

export interface NoticeSources {
	/** The names of the right holders of a parcel, in list order. */
	holderNames(parcelId: string): Promise<string[]>;
	/** A right holder's name. */
	holderName(righterId: string): Promise<string | null>;
	projectName(projectId: string): Promise<string | null>;
}

const named = (text: string | null | undefined) => (text ? `「${text}」` : '');

/** The notice's subject and lines for a lost change of a tenure record. */
export async function describeTenureChange(change: LostChange, sources: NoticeSources): Promise<{ subject: string; lines: string[] }> {
	const kind = KINDS[change.kind] ?? { noun: '记录', labels: {} };
	const record = change.record;
	const text = (value: unknown) => (typeof value === 'string' ? value : '');
	const [project, holder] = await Promise.all([
		text(record.projectId) ? sources.projectName(text(record.projectId)).catch(() => null) : null,
		change.kind === 'parcel'
			? sources.holderNames(change.id).then((names) => names[0] ?? null, () => null)
			: change.kind === 'righter'
				? Promise.resolve(text(record.name) || null)
				: text(record.righterId)
					? sources.holderName(text(record.righterId)).catch(() => null)
					: null
	]);
	const what =
		change.kind === 'parcel' ? `地块${named(holder)}` : change.kind === 'righter' ? `权属人${named(holder)}` : `权属人${named(holder)}的${kind.noun}`;
	return {
		subject: project ? `项目「${project}」中${what}` : what,
		lines: replacedLines(change.fields, kind.labels, tenureValue)
	};
}

/** Words the notices of the five tenure kinds, reading names from the stores. */
export function describeTenureNotices(righters: LinkedTenureStore): void {
	const sources: NoticeSources = {
		holderNames: async (parcelId) => (await righters.findByParcelId(parcelId)).map((doc) => String(doc.name ?? '')),
		holderName: async (righterId) => {
			const doc = await righters.singleDoc(righterId);
			return typeof doc.name === 'string' ? doc.name : null;
		},
		projectName: async (projectId) => {
			const { ProjectDAO } = await import('$lib/frame/db/ProjectDAO');
			const doc = await ProjectDAO.singleDoc(projectId);
			return typeof doc.name === 'string' ? doc.name : null;
		}
	};
	for (const kind of Object.keys(KINDS)) syncHub.describe(kind, (change) => describeTenureChange(change, sources));
}

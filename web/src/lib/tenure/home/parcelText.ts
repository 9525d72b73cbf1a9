// How the project home names a parcel and writes one out for the user, and
// the outline form its stored parcels carry.
import { valueText } from '../parcelSave';
import { BDC, LQZ, type CertificateSchema } from '../certificateFields';
import { KIND_BDC, KIND_LQZ, type Doc, type ParcelView } from '../records';

/** How the user knows a parcel: its number in the list and its first holder. */
export function parcelName(row: ParcelView, position: number): string {
	const holder = row.quanShuRen[0]?.name;
	return `${position >= 0 ? `第${position + 1}号地块` : '该地块'}${holder ? `（${holder}）` : ''}`;
}

export function timeText(ms: number): string {
	const d = new Date(ms);
	const two = (n: number) => String(n).padStart(2, '0');
	return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** What the user typed, as text to copy out. */
export function draftText(row: ParcelView): string {
	const lines: string[] = [`技术服务人：${row.jsfwr}`, `受益面积：${row.symj ? `${row.symj} 亩` : ''}`];
	const fieldsOf = (view: Record<string, unknown>, schema: CertificateSchema) =>
		schema.fields.filter((f) => view[f.row] !== undefined && view[f.row] !== '').map((f) => `  ${f.label}：${valueText(view[f.row])}`);
	row.quanShuRen.forEach((holder, i) => {
		lines.push(`权属人${i + 1}：${holder.name}`, `  手机号：${holder.phone ?? ''}`, `  证件类型：${holder.zjlx}`);
		if (holder.zjlx === KIND_LQZ) lines.push(...fieldsOf(holder.lqz, LQZ));
		if (holder.zjlx === KIND_BDC) lines.push(...fieldsOf(holder.bdc, BDC));
		for (const agreement of holder.xy ?? []) lines.push(`  协议：${agreement.xyMc ?? agreement.name ?? ''}（${agreement.xyQsrq ?? ''} 至 ${agreement.xyZzrq ?? ''}）`);
		lines.push(`  受益人：${valueText(holder.syr.syrXm)}，收款银行：${valueText(holder.syr.syrSkyh)}，收款账号：${valueText(holder.syr.syrSkzh)}，分账比例：${valueText(holder.syr.syrFzbl)}`);
	});
	return lines.join('\n');
}

/** A parcel outline whose properties name its parcel and technician. */
export function outlineWithIds(outline: unknown, parcelId: string, jUid: string): Doc {
	let value = outline;
	if (typeof value === 'string' && value.trim().startsWith('{')) {
		try {
			value = JSON.parse(value);
		} catch {
			value = '';
		}
	}
	const object = value && typeof value === 'object' ? (value as Doc) : null;
	if (object?.type === 'Feature') {
		return { ...object, properties: { ...((object.properties as object | null) ?? {}), id: parcelId, jUid } };
	}
	// A bare geometry keeps its shape inside a Feature.
	if (object && typeof object.type === 'string' && 'coordinates' in object) {
		return { type: 'Feature', geometry: object, properties: { id: parcelId, jUid } };
	}
	return { properties: { id: parcelId, jUid } };
}

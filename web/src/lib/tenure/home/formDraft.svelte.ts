// The edit form's parcel as a row, for the save's merge and for the user when
// the parcel is gone.
import { copyData } from '$lib/frame/sameData';
import { storedAgreementFiles } from '../formFiles';
import { LQZ, BDC } from '../certificateFields';
import { agreementFromForm, formIdCard, KIND_XY, type AgreementView, type ParcelFormState, type ParcelView, type RighterView } from '../records';

/**
 * The parcel as the edit form would store it: the row it began from, with its
 * parcel fields and the one holder taken from the form (a holder new to the
 * row is added). Agreements keep the ids of this holder's own agreements only.
 */
export function formDraft(base: ParcelView, holder: RighterView, form: ParcelFormState): ParcelView {
	const draft = copyData(base);
	Object.assign(draft, { polygon: form.inputPolygon, jUid: form.inputJUid, jsfwr: form.inputJsfwr, symj: form.inputSyMj });
	const own = new Set((holder.xy ?? []).map((a) => a._id).filter(Boolean));
	const lqz: Record<string, unknown> = { lqzId: holder.lqz.lqzId };
	for (const field of LQZ.fields) lqz[field.row] = form[field.form];
	const bdc: Record<string, unknown> = { bdcId: holder.bdc.bdcId };
	for (const field of BDC.fields) bdc[field.row] = form[field.form];
	lqz.lqzZmcl = form.inputLqzZmcl.filter((f) => f.url);
	bdc.bdcZmcl = form.inputBdcZmcl.filter((f) => f.url);
	const view: RighterView = {
		...copyData($state.snapshot(holder) as RighterView),
		name: form.inputName,
		phone: form.inputPhone,
		idCard: formIdCard(form.inputIdCard, holder.idCard),
		zjlx: form.inputZjlx,
		lqz,
		bdc,
		syr: { syrXm: form.inputSyrXm, syrSkyh: form.inputSyrSkyh, syrSkzh: form.inputSyrSkzh, syrFzbl: form.inputSyrFzbl },
		fj: form.inputFj.filter((a) => a.url)
	};
	if (form.inputZjlx === KIND_XY) {
		view.xy = form.inputXy.map(
			(entry): AgreementView => ({
				...(entry.inputXyId && own.has(entry.inputXyId) ? { _id: entry.inputXyId } : {}),
				...agreementFromForm(entry),
				zmcl: storedAgreementFiles(entry)
			})
		);
	}
	const at = draft.quanShuRen.findIndex((h) => h.righterId === holder.righterId);
	if (at >= 0) draft.quanShuRen[at] = view;
	else draft.quanShuRen.push(view);
	return draft;
}

// The edit form's save for one right holder: its files are written, then the
// parcel's fields and the holder's documents are merged onto the stores.
import { deleteRemovedFormFiles, uploadAgreementFiles, uploadAttachments, uploadCertificateFiles, uploadIdCardSides, type FileOutcome } from '../formFiles';
import { must, type SaveResult } from '../parcelSave';
import {
	buildRighterView,
	KIND_BDC,
	KIND_LQZ,
	KIND_XY,
	righterFieldsFromForm,
	righterFieldsFromView,
	storedAttachments,
	type ParcelFormState,
	type ParcelView,
	type RighterView
} from '../records';
import type { FormEdit } from './edits.svelte';
import { formDraft } from './formDraft.svelte';
import { mergeOutcome as merge, reportFiles, type HomeWork } from './homeWork';

/** What the save asks of the home, which holds the questions put to the user. */
export interface FormSaveSteps {
	/** Merges the form's parcel onto the stored documents. */
	mergeSave(draft: ParcelView): Promise<SaveResult>;
	/** The parcel was deleted elsewhere while the form was open. */
	parcelGone(draft: ParcelView): Promise<unknown>;
}

/**
 * The edit form's save for one holder: its files are written, then the
 * parcel's fields and this holder's documents are merged onto the stores.
 * Resolves null when the user called the save off.
 */
export async function saveFormEdit(home: HomeWork, form: ParcelFormState, edit: FormEdit, holder: RighterView, steps: FormSaveSteps): Promise<FileOutcome | null> {
	const outcome: FileOutcome = { failedUploads: [], failedDeletes: [] };
	// A holder added in the form is stored first, so its files have an owner.
	if (!holder.righterId) {
		const fields = { ...righterFieldsFromForm(form), fj: storedAttachments(form.inputFj.filter((a) => a.url)) };
		const links = { projectId: home.projectId, parcelId: edit.parcelId };
		holder.righterId = (await must(home.stores.righters.create({ ...links, ...fields }), '权属人')).id;
		edit.created.set(holder.righterId, righterFieldsFromView(buildRighterView({ ...fields }, { protocols: [] })));
	}
	const righterId = holder.righterId;
	merge(outcome, await uploadIdCardSides(home.services, form, righterId));
	merge(outcome, await uploadAttachments(home.services, form, righterId));
	const kind = form.inputZjlx;
	if (kind === KIND_LQZ || kind === KIND_BDC) merge(outcome, await uploadCertificateFiles(home.services, form, righterId, kind === KIND_LQZ ? 2 : 3));
	else if (kind === KIND_XY) merge(outcome, await uploadAgreementFiles(home.services, form, righterId));
	reportFiles(home.services, outcome);

	const draft = formDraft(edit.base, holder, form);
	const result = await steps.mergeSave(draft);
	if (result.outcome === 'cancelled') return null;
	if (result.outcome === 'gone') {
		await steps.parcelGone(draft);
		return null;
	}
	// The ids the save gave new documents stay with the form: a second save updates them.
	const saved = draft.quanShuRen.find((h) => h.righterId === righterId);
	form.inputRemovedXy = [];
	if (saved?.xy) form.inputXy.forEach((entry, i) => saved.xy?.[i]?._id && (entry.inputXyId = saved.xy[i]._id as string));
	if (saved) Object.assign(holder, { righterId: saved.righterId, lqz: saved.lqz, bdc: saved.bdc, xy: saved.xy });
	await home.refreshParcels([edit.parcelId]);
	const fresh = home.rowOf(edit.parcelId);
	// Only now that the records no longer point to them.
	const deleted = await deleteRemovedFormFiles(home.services, form, righterId, kind, fresh);
	reportFiles(home.services, deleted);
	merge(outcome, deleted);
	if (fresh) edit.base = fresh;
	return outcome;
}

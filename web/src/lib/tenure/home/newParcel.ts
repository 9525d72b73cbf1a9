// Storing a new parcel: from the new-parcel form, with its one right holder,
// that holder's files and its certificate or agreements; or from an edit
// whose parcel was deleted elsewhere, stored again under a new id.
import { sameData } from '$lib/frame/sameData';
import {
	storedAgreementFiles,
	uploadAgreementFiles,
	uploadAttachments,
	uploadCertificateFiles,
	uploadIdCardSides,
	type FileOutcome
} from '../formFiles';
import { must } from '../parcelSave';
import {
	agreementFromForm,
	bdcFieldsFromForm,
	bdcFieldsFromView,
	buildRighterView,
	formIdCard,
	KIND_BDC,
	KIND_LQZ,
	KIND_XY,
	lqzFieldsFromForm,
	lqzFieldsFromView,
	parcelFieldsFromForm,
	parcelPermission,
	righterFieldsFromForm,
	righterFieldsFromView,
	storedAttachments,
	storedIdCard,
	storedProofFiles,
	writeAgreement,
	type AttachmentItem,
	type Doc,
	type ParcelFormState,
	type ParcelView,
	type ProofFile,
	type RighterView
} from '../records';
import { FormEdit } from './edits.svelte';
import { mergeOutcome as merge, reportFiles, type HomeWork } from './homeWork';
import { outlineWithIds } from './parcelText';

/**
 * Parcels a new-parcel form has stored in part (a write or an upload
 * failed), by form: saving the same form again goes on with that parcel
 * instead of storing a second one. The home keeps it.
 */
export type Creations = WeakMap<ParcelFormState, ParcelView>;

/** Stores the form's parcel with one right holder, its files and documents. */
export async function createParcel(home: HomeWork, form: ParcelFormState, creations: Creations): Promise<{ row: ParcelView; outcome: FileOutcome }> {
	const { projectId, user } = home;
	const { parcels, righters } = home.stores;
	const parcel: Doc = { projectId, ...parcelFieldsFromForm(form), examineState: 0, rejectReason: '' };
	const created = await must(parcels.create(parcel), '地块');
	const parcelId = created.id;
	// The outline learns its parcel's id before anything else is written, so
	// a stop half-way never leaves an outline the map cannot name.
	const stored = await parcels.singleDoc(parcelId);
	stored.polygon = outlineWithIds(form.inputPolygon, parcelId, user.uid);
	await must(parcels.editDoc(stored), '地块轮廓');
	form.inputPolygon = stored.polygon;

	const holder = buildRighterView({ zjlx: form.inputZjlx }, { protocols: [] });
	const row: ParcelView = {
		projectId,
		parcelId,
		parcelPermission: parcelPermission(home.projectInfo, user.uid, stored.jUid),
		polygon: stored.polygon,
		jUid: String(stored.jUid ?? ''),
		jsfwr: String(stored.jsfwr ?? ''),
		symj: String(stored.symj ?? ''),
		examineState: 0,
		rejectReason: '',
		quanShuRen: [holder],
		visiable: true,
		index: home.rows.length + 1
	};
	creations.set(form, row);

	const righter: Doc = {
		projectId,
		parcelId,
		...righterFieldsFromForm(form),
		name: form.inputName || '权属人1',
		fj: storedAttachments(form.inputFj.filter((a) => a.url))
	};
	const righterId = (holder.righterId = (await must(righters.create(righter), '权属人')).id);
	const outcome = await writeNewAttachments(home, form, righterId, righter);
	const documents = await createHolderDocuments(home, form, projectId, parcelId, holder, outcome);
	reportFiles(home.services, outcome);
	Object.assign(holder, buildRighterView({ ...righter, _id: righterId }, documents));
	await home.refreshParcels([parcelId]);
	return { row: home.rowOf(parcelId) ?? row, outcome };
}

/**
 * The new-parcel form's save: a parcel of its own, or the rest of the one an
 * earlier save of this form began, saved as the edit form saves (`saveEdit`).
 */
export async function saveNewParcelForm(
	home: HomeWork,
	form: ParcelFormState,
	creations: Creations,
	saveEdit: (edit: FormEdit, holder: RighterView) => Promise<FileOutcome | null>
): Promise<FileOutcome> {
	const begun = creations.get(form);
	if (!begun) return (await createParcel(home, form, creations)).outcome;
	// An outline drawn again since then does not carry the parcel's ids yet.
	form.inputPolygon = outlineWithIds(form.inputPolygon, begun.parcelId, home.user.uid);
	// What the first save stored is read back: the form's agreements name the ones it created.
	await home.refreshParcels([begun.parcelId]);
	const edit = new FormEdit(begun.parcelId, home.rowOf(begun.parcelId) ?? begun);
	const outcome = await saveEdit(edit, edit.holders[0]);
	return outcome ?? { failedUploads: [], failedDeletes: [] };
}

/** Uploads the form's identity-card sides and pending attachments under a holder just created and stores their URLs. */
async function writeNewAttachments(home: HomeWork, form: ParcelFormState, righterId: string, righter: Doc): Promise<FileOutcome> {
	const outcome = await uploadIdCardSides(home.services, form, righterId);
	const sides = storedIdCard(formIdCard(form.inputIdCard));
	let stored: AttachmentItem[] = [];
	if (form.inputFj.some((a) => !a.url)) {
		const attachments = await uploadAttachments(home.services, form, righterId);
		merge(outcome, attachments);
		stored = attachments.stored;
	}
	if (stored.length || !sameData(sides, righter.idCard)) {
		const doc = await home.stores.righters.singleDoc(righterId);
		doc.idCard = sides;
		if (stored.length) doc.fj = storedAttachments(stored);
		await must(home.stores.righters.editDoc(doc), '权属人附件');
		Object.assign(righter, { idCard: doc.idCard, fj: doc.fj });
	}
	return outcome;
}

/** Uploads the pending files of the form's kind and creates its certificate or agreements. */
async function createHolderDocuments(home: HomeWork, form: ParcelFormState, projectId: string, parcelId: string, holder: RighterView, outcome: FileOutcome) {
	const righterId = holder.righterId!;
	const links = { projectId, parcelId, righterId };
	const documents: { lqz?: Doc; bdc?: Doc; protocols: Doc[] } = { protocols: [] };
	if (form.inputZjlx === KIND_LQZ || form.inputZjlx === KIND_BDC) {
		const lqz = form.inputZjlx === KIND_LQZ;
		const files = await uploadCertificateFiles(home.services, form, righterId, lqz ? 2 : 3);
		merge(outcome, files);
		// Of a proof the record keeps its name and URL, never the content read for the upload.
		const doc: Doc = { ...links, ...(lqz ? lqzFieldsFromForm(form) : bdcFieldsFromForm(form)), zmcl: storedProofFiles(files.stored) };
		const store = lqz ? home.stores.lqz : home.stores.bdcqz;
		doc._id = (await must(store.create(doc), '证书')).id;
		if (lqz) holder.lqz.lqzId = doc._id;
		else holder.bdc.bdcId = doc._id;
		documents[lqz ? 'lqz' : 'bdc'] = doc;
	} else if (form.inputZjlx === KIND_XY) {
		merge(outcome, await uploadAgreementFiles(home.services, form, righterId));
		for (const entry of form.inputXy) {
			if (entry.inputXyId) continue;
			const fields = { ...agreementFromForm(entry), zmcl: storedAgreementFiles(entry) };
			const doc = writeAgreement({ ...links }, fields, 'form');
			entry.inputXyId = doc._id = (await must(home.stores.protocols.create(doc), '协议')).id;
			documents.protocols.push(doc);
		}
	}
	return documents;
}

/** Stores an edited parcel, whose own record is gone, as a new parcel with its holders and their documents. */
export async function storeAsNewParcel(home: HomeWork, draft: ParcelView): Promise<ParcelView> {
	const { parcels, righters } = home.stores;
	const doc: Doc = { projectId: home.projectId, polygon: '', jUid: draft.jUid || home.user.uid, jsfwr: draft.jsfwr, symj: draft.symj, examineState: 0, rejectReason: '' };
	const parcelId = (await must(parcels.create(doc), '地块')).id;
	const stored = await parcels.singleDoc(parcelId);
	stored.polygon = outlineWithIds(draft.polygon, parcelId, String(stored.jUid));
	await must(parcels.editDoc(stored), '地块轮廓');
	for (const holder of draft.quanShuRen) {
		const links = { projectId: home.projectId, parcelId };
		const righterId = (await must(righters.create({ ...links, ...righterFieldsFromView(holder) }), '权属人')).id;
		const owned = { ...links, righterId };
		if (holder.zjlx === KIND_LQZ) await must(home.stores.lqz.create({ ...owned, ...lqzFieldsFromView(holder.lqz) }), '证书');
		else if (holder.zjlx === KIND_BDC) await must(home.stores.bdcqz.create({ ...owned, ...bdcFieldsFromView(holder.bdc) }), '证书');
		else if (holder.zjlx === KIND_XY) {
			for (const agreement of holder.xy ?? []) {
				const fields = { name: String(agreement.xyMc ?? agreement.name ?? ''), qsrq: String(agreement.xyQsrq ?? agreement.qsrq ?? ''), zzrq: String(agreement.xyZzrq ?? agreement.zzrq ?? ''), zmcl: (agreement.xyZmcl ?? agreement.zmcl ?? []) as ProofFile[] };
				await must(home.stores.protocols.create(writeAgreement({ ...owned }, fields, 'list')), '协议');
			}
		}
	}
	await home.refreshParcels([parcelId]);
	return home.rowOf(parcelId)!;
}

// Files in the parcel forms: picked into the form state, taken out of it, and
// written or deleted when the form is saved.
import {
	deleteEntries,
	readAsDataUrl,
	uploadEntries,
	type FileKind
} from './documents';
import { pickedIdCardSide, rowFileUrls } from './listFiles';
import {
	KIND_BDC,
	KIND_LQZ,
	KIND_XY,
	pendingSide,
	storedSide,
	type AttachmentItem,
	type FormAgreement,
	type ParcelFormState,
	type ParcelView,
	type ProofFile
} from './records';
import { pageServices, type TenureServices } from './services';

const SIDES = [
	[0, 'frontIdCard'],
	[1, 'backIdCard']
] as const;

/** The latest pick of each side, by form: an earlier, slower compression does not overwrite it. */
const latestSidePick = new WeakMap<object, Record<string, File>>();

/**
 * Puts a picked identity-card side into the form, reduced. The side it
 * replaces stays in storage until the saved record no longer points to it.
 */
async function pickIdCardSide(form: ParcelFormState, kind: 0 | 1, file: File, report: (message: string) => void): Promise<void> {
	const side = SIDES[kind][1];
	const latest = latestSidePick.get(form) ?? {};
	latestSidePick.set(form, { ...latest, [side]: file });
	const latestOnly = (message: string) => latestSidePick.get(form)?.[side] === file && report(message);
	const picture = await pickedIdCardSide({ report: latestOnly }, file);
	if (!picture || latestSidePick.get(form)?.[side] !== file) return;
	const previous = form.inputIdCard?.[side];
	if (storedSide(previous)) form.inputRemovedIdCard = [...(form.inputRemovedIdCard ?? []), previous];
	form.inputIdCard = { ...form.inputIdCard, [side]: picture };
}

/** Reads the first picked file into the form; nothing is uploaded here. */
export async function handleFileChange(form: ParcelFormState, kind: FileKind, event: Event, report: (message: string) => void = pageServices.report): Promise<void> {
	const input = event.target as HTMLInputElement | null;
	const file = input?.files?.[0];
	if (!input || !file) return;
	try {
		if (kind === 0 || kind === 1) {
			// Cleared at once: the chooser is free while the picture is reduced.
			input.value = '';
			await pickIdCardSide(form, kind, file, report);
			return;
		}
		const data = await readAsDataUrl(file);
		if (kind === 5) {
			form.inputFj = [
				...form.inputFj,
				{ file, name: file.name, type: file.type, size: file.size, data, url: '', date: 0, uploadDate: Date.now() }
			];
		} else {
			const key = kind === 2 ? 'inputLqzZmcl' : kind === 3 ? 'inputBdcZmcl' : 'inputXyZmcl';
			form[key] = [...form[key], { file, name: file.name, type: file.type, data, url: '' }];
		}
	} finally {
		// The same file can then be picked again.
		input.value = '';
	}
}

/** Takes a file or an agreement out of the form; its objects are deleted when the form is saved. */
export function deleteZmcl(form: ParcelFormState, kind: 0 | 1 | 2 | 3 | 4, fileIndex: number, agreementIndex = -1): void {
	const move = <T>(from: T[], to: T[], index: number) => {
		const [entry] = from.splice(index, 1);
		if (entry) to.push(entry);
	};
	if (kind === 0) move(form.inputLqzZmcl, form.inputRemovedLqzZmcl, fileIndex);
	else if (kind === 1) move(form.inputBdcZmcl, form.inputRemovedBdcZmcl, fileIndex);
	else if (kind === 4) move(form.inputFj, form.inputRemovedFj, fileIndex);
	else if (kind === 2) {
		const agreement = form.inputXy[agreementIndex];
		const [entry] = agreement ? agreement.inputXyZmcl.splice(fileIndex, 1) : [];
		if (entry) form.inputRemovedXyZmcl.push(entry);
	} else {
		const index = agreementIndex >= 0 ? agreementIndex : fileIndex;
		const [agreement] = form.inputXy.splice(index, 1);
		if (agreement?.inputXyId) {
			form.inputRemovedXy.push(agreement);
			form.inputRemovedXyZmcl.push(...agreement.inputXyZmcl);
		}
	}
}

export interface FileOutcome {
	failedUploads: { name: string }[];
	failedDeletes: { name: string }[];
}

const uploaded = <T extends { url: string }>(entries: T[]) => entries.filter((e) => e.url);

/**
 * Uploads the pending proofs of a certificate. Their names are kept clear of
 * the removed ones too: those stay in storage until the record no longer
 * points to them. A proof that could not be uploaded stays pending in the
 * form and is not stored.
 */
export async function uploadCertificateFiles(
	services: TenureServices,
	form: ParcelFormState,
	righterId: string,
	kind: 2 | 3
): Promise<FileOutcome & { stored: ProofFile[] }> {
	const [listKey, removedKey] = kind === 2 ? (['inputLqzZmcl', 'inputRemovedLqzZmcl'] as const) : (['inputBdcZmcl', 'inputRemovedBdcZmcl'] as const);
	const failedUploads = await uploadEntries(services, righterId, kind, form[listKey], [...form[listKey], ...form[removedKey]]);
	return { failedUploads, failedDeletes: [], stored: uploaded(form[listKey]) };
}

/** The same for the agreements' files. */
export async function uploadAgreementFiles(services: TenureServices, form: ParcelFormState, righterId: string): Promise<FileOutcome> {
	const siblings = new Set([...form.inputXy.flatMap((a) => a.inputXyZmcl), ...form.inputRemovedXyZmcl]);
	const failedUploads: { name: string }[] = [];
	for (const agreement of form.inputXy) {
		failedUploads.push(...(await uploadEntries(services, righterId, 4, agreement.inputXyZmcl, siblings)));
	}
	return { failedUploads, failedDeletes: [] };
}

/**
 * Uploads the identity-card sides picked in the form. Their names are kept
 * clear of the sides they replace, which stay in storage until the record
 * no longer points to them. A side that could not be uploaded stays pending
 * in the form; the record keeps the side it had.
 */
export async function uploadIdCardSides(services: TenureServices, form: ParcelFormState, righterId: string): Promise<FileOutcome> {
	const failedUploads: { name: string }[] = [];
	for (const [kind, side] of SIDES) {
		const entry = form.inputIdCard?.[side];
		if (!pendingSide(entry)) continue;
		failedUploads.push(...(await uploadEntries(services, righterId, kind, [entry], [entry, ...(form.inputRemovedIdCard ?? [])])));
	}
	return { failedUploads, failedDeletes: [] };
}

/** The same for the other attachments. */
export async function uploadAttachments(
	services: TenureServices,
	form: ParcelFormState,
	righterId: string
): Promise<FileOutcome & { stored: AttachmentItem[] }> {
	const failedUploads = await uploadEntries(services, righterId, 5, form.inputFj, [...form.inputFj, ...form.inputRemovedFj]);
	return { failedUploads, failedDeletes: [], stored: uploaded(form.inputFj) };
}

const REMOVED_OF_KIND: Record<string, 'inputRemovedLqzZmcl' | 'inputRemovedBdcZmcl' | 'inputRemovedXyZmcl'> = {
	[KIND_LQZ]: 'inputRemovedLqzZmcl',
	[KIND_BDC]: 'inputRemovedBdcZmcl',
	[KIND_XY]: 'inputRemovedXyZmcl'
};

/**
 * Deletes the files taken out of the form (replaced identity-card sides, the
 * attachments and those of the holder's kind), once the record that pointed
 * to them has been written: a write that fails then leaves no record pointing
 * to deleted files. A file the stored row (read after the write) still points
 * to is left, and so is one that stays in storage: both stay listed as
 * removed, so the next save looks at them again.
 */
export async function deleteRemovedFormFiles(
	services: TenureServices,
	form: ParcelFormState,
	righterId: string,
	kind: string,
	stored: ParcelView | null | undefined
): Promise<FileOutcome> {
	const kept = rowFileUrls(stored);
	const failedDeletes: { name: string }[] = [];
	for (const key of ['inputRemovedIdCard', 'inputRemovedFj', REMOVED_OF_KIND[kind]] as const) {
		if (!key) continue;
		const listed = (form[key] ?? []) as ProofFile[];
		const failed = await deleteEntries(services, listed.filter((entry) => !kept.has(entry.url)), righterId);
		(form as unknown as Record<string, unknown>)[key] = listed.filter((entry) => kept.has(entry.url) || failed.includes(entry));
		failedDeletes.push(...failed);
	}
	return { failedUploads: [], failedDeletes };
}

/** Stored files of an agreement entry of the form. */
export const storedAgreementFiles = (agreement: FormAgreement) => uploaded(agreement.inputXyZmcl);

/** The same for the other attachments. */
export async function syncAttachments(
	services: TenureServices,
	form: ParcelFormState,
	righterId: string
): Promise<FileOutcome & { stored: AttachmentItem[] }> {
	const failedDeletes = (await deleteEntries(services, form.inputRemovedFj, righterId)) as AttachmentItem[];
	form.inputRemovedFj = [];
	form.inputFj = [...form.inputFj, ...failedDeletes];
	const failedUploads = await uploadEntries(services, righterId, 5, form.inputFj);
	return { failedUploads, failedDeletes, stored: uploaded(form.inputFj) };
}

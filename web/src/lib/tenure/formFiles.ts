// Files in the parcel forms: picked into the form state, taken out of it, and
// written or deleted when the form is saved.
import {
	deleteEntries,
	readAsDataUrl,
	uploadEntries,
	type FileKind
} from './documents';
import type { AttachmentItem, FormAgreement, ParcelFormState, ProofFile } from './records';
import type { TenureServices } from './services';

/** A file taken out of an agreement remembers the agreement, so a failed deletion can put it back. */
type RemovedAgreementFile = ProofFile & { removedFrom?: FormAgreement };

/** Reads the first picked file into the form; nothing is uploaded here. */
export async function handleFileChange(form: ParcelFormState, kind: FileKind, event: Event): Promise<void> {
	const input = event.target as HTMLInputElement | null;
	const file = input?.files?.[0];
	if (!input || !file) return;
	try {
		const data = await readAsDataUrl(file);
		if (kind === 0 || kind === 1) {
			form.inputIdCard = { ...form.inputIdCard, [kind === 0 ? 'frontIdCard' : 'backIdCard']: data };
		} else if (kind === 5) {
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
		if (entry) form.inputRemovedXyZmcl.push({ ...entry, removedFrom: agreement } as RemovedAgreementFile);
	} else {
		const index = agreementIndex >= 0 ? agreementIndex : fileIndex;
		const [agreement] = form.inputXy.splice(index, 1);
		if (agreement?.inputXyId) {
			form.inputRemovedXy.push(agreement);
			for (const entry of agreement.inputXyZmcl) {
				form.inputRemovedXyZmcl.push({ ...entry, removedFrom: agreement } as RemovedAgreementFile);
			}
		}
	}
}

export interface FileOutcome {
	failedUploads: { name: string }[];
	failedDeletes: { name: string }[];
}

const uploaded = <T extends { url: string }>(entries: T[]) => entries.filter((e) => e.url);

/**
 * Deletes the removed proofs of a certificate, then uploads its pending ones.
 * A proof whose object could not be deleted goes back into the list, so the
 * record keeps pointing to it; a proof that could not be uploaded stays
 * pending in the form and is not stored.
 */
export async function syncCertificateFiles(
	services: TenureServices,
	form: ParcelFormState,
	righterId: string,
	kind: 2 | 3
): Promise<FileOutcome & { stored: ProofFile[] }> {
	const [listKey, removedKey] = kind === 2 ? (['inputLqzZmcl', 'inputRemovedLqzZmcl'] as const) : (['inputBdcZmcl', 'inputRemovedBdcZmcl'] as const);
	const failedDeletes = (await deleteEntries(services, form[removedKey], righterId)) as ProofFile[];
	form[removedKey] = [];
	form[listKey] = [...form[listKey], ...failedDeletes];
	const failedUploads = await uploadEntries(services, righterId, kind, form[listKey]);
	return { failedUploads, failedDeletes, stored: uploaded(form[listKey]) };
}

/** The same for the agreements: an agreement whose files could not all be deleted is kept. */
export async function syncAgreementFiles(services: TenureServices, form: ParcelFormState, righterId: string): Promise<FileOutcome> {
	const removed = form.inputRemovedXyZmcl as RemovedAgreementFile[];
	const failedDeletes = (await deleteEntries(services, removed, righterId)) as RemovedAgreementFile[];
	form.inputRemovedXyZmcl = [];
	for (const entry of failedDeletes) {
		const { removedFrom, ...file } = entry;
		if (!removedFrom) continue;
		if (!form.inputXy.includes(removedFrom)) {
			form.inputRemovedXy = form.inputRemovedXy.filter((a) => a !== removedFrom);
			removedFrom.inputXyZmcl = [];
			form.inputXy.push(removedFrom);
		}
		removedFrom.inputXyZmcl.push(file);
	}
	const all = form.inputXy.flatMap((a) => a.inputXyZmcl);
	const failedUploads: { name: string }[] = [];
	const siblings = new Set(all);
	for (const agreement of form.inputXy) {
		failedUploads.push(...(await uploadEntries(services, righterId, 4, agreement.inputXyZmcl, siblings)));
	}
	return { failedUploads, failedDeletes };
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

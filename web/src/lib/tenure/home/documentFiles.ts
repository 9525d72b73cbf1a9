// A right holder's document files as the lists and forms change them: a
// picked file is uploaded at once, a removed one deleted; failures are shown
// to the user and handed back, so the entries stay pending.
import { deleteEntries, fileFailureMessage, uploadEntries, type FileKind } from '../documents';
import { holderFiles } from '../listFiles';
import type { AttachmentItem, ParcelFormState, ProofFile, RighterView } from '../records';
import type { TenureServices } from '../services';

export type FileEntry = ProofFile | AttachmentItem;

/**
 * Uploads the given entries, or for kinds 2 to 4 without any the form's
 * pending list of that kind, under the stored holder `righter` (`righterId`).
 * Returns the entries that failed.
 */
export async function uploadFiles(services: TenureServices, form: ParcelFormState, righter: RighterView, righterId: string, kind: FileKind, entries?: FileEntry | FileEntry[]): Promise<FileEntry[]> {
	const given = entries === undefined ? undefined : Array.isArray(entries) ? entries : [entries];
	const fallback = kind === 2 ? form.inputLqzZmcl : kind === 3 ? form.inputBdcZmcl : kind === 4 ? form.inputXy.flatMap((a) => a.inputXyZmcl) : [];
	const list = given ?? fallback;
	const failed = await uploadEntries(services, righterId, kind, list, [...holderFiles(righter, kind), ...fallback, ...list]);
	if (failed.length) services.report(fileFailureMessage('上传', failed));
	return failed;
}

/**
 * Deletes an entry's object, or without one those of the form's removal
 * list of the kind (which keeps the ones that failed); returns the failures.
 */
export async function deleteFiles(services: TenureServices, form: ParcelFormState, righterId: string | undefined, kind: FileKind, entry?: FileEntry): Promise<FileEntry[]> {
	const removedKey = (['inputRemovedIdCard', 'inputRemovedIdCard', 'inputRemovedLqzZmcl', 'inputRemovedBdcZmcl', 'inputRemovedXyZmcl', 'inputRemovedFj'] as const)[kind];
	const failed = await deleteEntries(services, entry ? [entry] : form[removedKey], righterId);
	if (!entry) form[removedKey] = failed as never;
	if (failed.length) services.report(fileFailureMessage('删除', failed));
	return failed;
}

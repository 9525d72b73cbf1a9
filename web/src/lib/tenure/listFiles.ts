// Files in the parcel list's inline editor: written as soon as they are picked
// and deleted as soon as they are removed. An entry joins the row only once its
// object is stored, and leaves it only once its object is gone, so the row
// never points to a file that is not there.
import { deleteEntries, fileFailureMessage, readAsDataUrl, uploadEntries, type FileKind } from './documents';
import type { HolderStore } from './load';
import type { AgreementView, AttachmentItem, ProofFile, RighterView } from './records';
import type { TenureServices } from './services';

type Entry = ProofFile | AttachmentItem;

export const duplicateMessage = (name: string) => `文件"${name}"已存在，请重新上传`;

/** Every file of the holder of one kind: the names its next upload must not take. */
export function holderFiles(righter: RighterView, kind: FileKind): Entry[] {
	if (kind === 0 || kind === 1) return [];
	if (kind === 2) return righter.lqz.lqzZmcl ?? [];
	if (kind === 3) return righter.bdc.bdcZmcl ?? [];
	if (kind === 4) return (righter.xy ?? []).flatMap((a) => a.xyZmcl ?? []);
	return righter.fj;
}

/**
 * Reads the picked file and, but for agreement files (uploaded with their
 * agreement), writes it under `righterId` at once. Returns the entry, which
 * the caller puts into the row, or null when nothing is to be added.
 */
export async function pickListFile(
	services: TenureServices,
	righterId: string | null,
	kind: FileKind,
	event: Event,
	list: Entry[],
	siblings: Iterable<Entry> = list
): Promise<Entry | null> {
	const input = event.target as HTMLInputElement | null;
	const file = input?.files?.[0];
	try {
		if (!file) return null;
		if (kind >= 2 && list.some((entry) => entry.name === file.name)) {
			services.report(duplicateMessage(file.name));
			return null;
		}
		const data = await readAsDataUrl(file);
		const entry: Entry =
			kind === 5
				? { file, name: file.name, type: file.type, size: file.size, data, url: '', date: Date.now() }
				: { file, name: file.name, type: file.type, data, url: '' };
		if (kind === 4) return entry;
		if (!righterId) return null;
		const failed = await uploadEntries(services, righterId, kind, [entry], [...siblings]);
		if (failed.length) {
			services.report(fileFailureMessage('上传', failed));
			return null;
		}
		return entry;
	} finally {
		if (input) input.value = '';
	}
}

/** Uploads the files of an agreement being added; a file that failed is left out and reported. */
export async function uploadAgreementFiles(services: TenureServices, righter: RighterView, agreement: AgreementView): Promise<boolean> {
	if (!righter.righterId) return false;
	const files = agreement.xyZmcl ?? [];
	const failed = await uploadEntries(services, righter.righterId, 4, files, [...holderFiles(righter, 4), ...files]);
	agreement.xyZmcl = files.filter((f) => !failed.includes(f));
	if (failed.length) services.report(fileFailureMessage('上传', failed));
	return failed.length === 0;
}

/** Deletes a file's object (one of the holder's own), then takes it out of its list. */
export async function removeListFile(services: TenureServices, righter: RighterView, list: Entry[], index: number): Promise<boolean> {
	const entry = list[index];
	if (!entry) return false;
	if ((await deleteEntries(services, [entry], righter.righterId)).length) {
		services.report(fileFailureMessage('删除', [entry]));
		return false;
	}
	list.splice(index, 1);
	return true;
}

/**
 * Deletes an agreement's files and, when it is stored, its document, then
 * takes it out of the holder. Files that stay in storage keep the agreement.
 */
export async function removeListAgreement(
	services: TenureServices,
	protocols: HolderStore,
	righter: RighterView,
	index: number
): Promise<boolean> {
	const agreement = righter.xy?.[index];
	if (!agreement) return false;
	const failed = await deleteEntries(services, agreement.xyZmcl ?? [], righter.righterId);
	agreement.xyZmcl = failed as ProofFile[];
	if (failed.length) {
		services.report(fileFailureMessage('删除', failed));
		return false;
	}
	if (agreement._id) {
		try {
			const stored = await protocols.singleDoc(agreement._id);
			if (!(await protocols.removeDoc(stored))) throw new Error('remove');
		} catch {
			services.report('删除失败，请重试');
			return false;
		}
	}
	righter.xy!.splice(index, 1);
	return true;
}

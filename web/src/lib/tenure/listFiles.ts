// Files in the parcel list's inline editor. A picked file joins the right
// holder's draft at once and is written through the panel's upload routine;
// one that could not be stored leaves the draft again, so no save records a
// file that is not in storage. A removed file leaves the draft at once. Its
// object is deleted at once only when no stored record points to it (it was
// uploaded during this edit); otherwise it waits for the save that drops the
// record, so a save that fails never leaves a record pointing to a deleted file.
import { fileFailureMessage, readAsDataUrl, type FileKind } from './documents';
import {
	agreementMissing,
	KIND_BDC,
	KIND_LQZ,
	KIND_XY,
	storedSide,
	type AgreementView,
	type AttachmentItem,
	type IdCardSide,
	type ParcelView,
	type ProofFile,
	type RighterView
} from './records';
import type { TenureServices } from './services';

export type Entry = ProofFile | AttachmentItem;
type Services = Pick<TenureServices, 'report' | 'log'>;

/** The panel's file routines (the project home's `uploadFj` and `deleteFj`); each tells the user of its failures and returns the entries that failed. */
export interface FileRoutines {
	uploadFj(kind: FileKind, entries: Entry | Entry[], owner: RighterView): Promise<Entry[]>;
	deleteFj(kind: FileKind, entry: Entry, owner: RighterView): Promise<Entry[]>;
}

/** A removed file whose object a stored record still points to. */
export interface RemovedFile {
	kind: FileKind;
	entry: Entry;
	owner: RighterView;
}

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
 * The holder's list that picks of a kind join, created where absent. It is
 * read back from the holder: in a reactive draft only the read gives the
 * reactive list, whose changes are seen.
 */
export function holderList(righter: RighterView, kind: 2 | 3 | 5): Entry[] {
	if (kind === 2) return (righter.lqz.lqzZmcl ??= []), righter.lqz.lqzZmcl;
	if (kind === 3) return (righter.bdc.bdcZmcl ??= []), righter.bdc.bdcZmcl;
	return (righter.fj ??= []), righter.fj;
}

/** Every stored file a row points to, by URL. */
export function rowFileUrls(row: ParcelView | null | undefined): Set<string> {
	const urls = new Set<string>();
	const add = (entry: unknown) => {
		const url = entry && typeof entry === 'object' ? (entry as { url?: unknown }).url : null;
		if (typeof url === 'string' && url) urls.add(url);
	};
	for (const holder of row?.quanShuRen ?? []) {
		add(holder.idCard?.frontIdCard);
		add(holder.idCard?.backIdCard);
		for (const list of [holder.lqz?.lqzZmcl, holder.bdc?.bdcZmcl, holder.fj]) (list ?? []).forEach(add);
		for (const agreement of holder.xy ?? []) for (const list of [agreement.xyZmcl, agreement.zmcl]) (Array.isArray(list) ? list : []).forEach(add);
	}
	return urls;
}

/**
 * The file picked in a chooser, with its content being read; null when none
 * was picked or `list` already holds one of its name (the user is told). The
 * chooser is cleared, so the same file can be chosen again.
 */
export function takePick(services: Pick<TenureServices, 'report'>, event: Event, list: Entry[] | null): { file: File; reading: Promise<string> } | null {
	const input = event.target as HTMLInputElement | null;
	const file = input?.files?.[0];
	if (!input || !file) return null;
	if (list?.some((entry) => entry.name === file.name)) {
		services.report(duplicateMessage(file.name));
		input.value = '';
		return null;
	}
	const reading = readAsDataUrl(file);
	input.value = '';
	return { file, reading };
}

/** The pending entry of a picked file once read; null (told) when it could not be read. */
export async function pickedEntry(services: Pick<TenureServices, 'report'>, kind: FileKind, file: File, reading: Promise<string>): Promise<Entry | null> {
	let data: string;
	try {
		data = await reading;
	} catch {
		services.report(`文件"${file.name}"读取失败，请重新选择`);
		return null;
	}
	return kind === 5
		? { file, name: file.name, type: file.type, size: file.size, data, url: '', date: Date.now() }
		: { file, name: file.name, type: file.type, data, url: '' };
}

async function upload(routines: FileRoutines, services: Services, kind: FileKind, entries: Entry | Entry[], owner: RighterView): Promise<void> {
	// The panel's routine tells the user of a failed upload; one that threw could not.
	try {
		await routines.uploadFj(kind, entries, owner);
	} catch (error) {
		const list = Array.isArray(entries) ? entries : [entries];
		services.log.error(`${list.map((e) => e.name).join('、')},上传失败!${String(error)}`);
		services.report(fileFailureMessage('上传', list.filter((e) => !e.url)));
	}
}

/** Whether an entry's object is gone; a deletion that threw counts as failed. */
async function deleted(routines: FileRoutines, services: Services, kind: FileKind, entry: Entry, owner: RighterView): Promise<boolean> {
	try {
		return (await routines.deleteFj(kind, entry, owner)).length === 0;
	} catch (error) {
		services.log.error(`${entry.name},删除失败!${String(error)}`);
		services.report(fileFailureMessage('删除', [entry]));
		return false;
	}
}

const sideOf = (kind: 0 | 1) => (kind === 0 ? 'frontIdCard' : 'backIdCard');

/**
 * Puts a picked file into the holder's draft and uploads it. One that could
 * not be stored leaves the draft again (an identity-card side gets its
 * previous picture back). Resolves whether it was stored.
 */
export async function addListFile(routines: FileRoutines, services: Services, owner: RighterView, kind: 0 | 1 | 2 | 3 | 5, picked: Entry): Promise<boolean> {
	// The entry is taken back from the draft: that is its reactive version, so the URL the upload sets is seen at once.
	let entry: Entry;
	let previous: IdCardSide | undefined;
	if (kind === 0 || kind === 1) {
		const side = sideOf(kind);
		previous = owner.idCard[side];
		owner.idCard = { ...owner.idCard, [side]: picked };
		entry = owner.idCard[side] as Entry;
	} else {
		const list = holderList(owner, kind);
		list.push(picked);
		entry = list[list.length - 1];
	}
	await upload(routines, services, kind, entry, owner);
	if (entry.url) return true;
	if (kind === 0 || kind === 1) {
		const side = sideOf(kind);
		if (owner.idCard[side] === entry) owner.idCard = { ...owner.idCard, [side]: previous ?? '' };
	} else {
		const list = holderList(owner, kind);
		const at = list.indexOf(entry);
		if (at >= 0) list.splice(at, 1);
	}
	return false;
}

/** The reduced picture of a picked identity-card side; null (the user told) when it is no picture. */
export async function pickedIdCardSide(services: Pick<TenureServices, 'report'>, file: File): Promise<Entry | null> {
	// The compressor is loaded when a side is first picked, not with the editor.
	const { compressIdCardPicture } = await import('./idCardPictures');
	try {
		return await compressIdCardPicture(file);
	} catch (error) {
		services.report((error as Error).message);
		return null;
	}
}

/** Where removed files go: the URLs stored records point to, and the files left for after the save. */
export interface Removal {
	stored: Set<string>;
	later: RemovedFile[];
}

/**
 * Takes a file out of its list. A file no stored record points to is deleted
 * first and stays (the user told) when that fails; one a record points to is
 * left for after the save. Resolves whether it left the list.
 */
export async function removeListFile(routines: FileRoutines, services: Services, removal: Removal, owner: RighterView, kind: FileKind, list: Entry[], entry: Entry): Promise<boolean> {
	if (removal.stored.has(entry.url)) removal.later.push({ kind, entry, owner });
	else if (!(await deleted(routines, services, kind, entry, owner))) return false;
	const at = list.indexOf(entry);
	if (at >= 0) list.splice(at, 1);
	return true;
}

/**
 * Puts a picked identity-card side in place of the holder's and uploads it.
 * Once it is stored, the side it replaced goes as a removed file does: at
 * once when no stored record points to it, else after the save.
 */
export async function replaceListIdCard(routines: FileRoutines, services: Services, removal: Removal, owner: RighterView, kind: 0 | 1, picked: Entry): Promise<boolean> {
	const previous = owner.idCard[sideOf(kind)];
	if (!(await addListFile(routines, services, owner, kind, picked))) return false;
	// A picture of the same name was written over the same object: nothing to delete.
	if (!storedSide(previous) || previous.url === (owner.idCard[sideOf(kind)] as Entry).url) return true;
	if (removal.stored.has(previous.url)) removal.later.push({ kind, entry: previous, owner });
	else await deleted(routines, services, kind, previous, owner);
	return true;
}

/**
 * Every file of a holder that is in storage, by kind (its identity card, the
 * proofs of its kind, its attachments): what goes when the holder goes.
 */
export function holderStoredFiles(owner: RighterView): RemovedFile[] {
	const files: RemovedFile[] = [];
	const add = (kind: FileKind, entries: unknown) => {
		for (const entry of Array.isArray(entries) ? entries : [entries]) if (storedSide(entry)) files.push({ kind, entry, owner });
	};
	add(0, owner.idCard?.frontIdCard);
	add(1, owner.idCard?.backIdCard);
	if (owner.zjlx === KIND_LQZ) add(2, owner.lqz?.lqzZmcl);
	if (owner.zjlx === KIND_BDC) add(3, owner.bdc?.bdcZmcl);
	if (owner.zjlx === KIND_XY) for (const agreement of owner.xy ?? []) for (const list of [agreement.xyZmcl, agreement.zmcl]) add(4, list);
	add(5, owner.fj);
	return files;
}

/**
 * Takes an agreement out of the holder; its stored document goes with the
 * save. Files uploaded during this edit are deleted first: one that stays in
 * storage keeps the agreement with it, so it is not lost track of. Files a
 * stored record points to are left for after the save.
 */
export async function removeListAgreement(routines: FileRoutines, services: Services, removal: Removal, owner: RighterView, agreement: AgreementView): Promise<boolean> {
	const files = agreement.xyZmcl ?? [];
	for (const entry of files.filter((f) => !removal.stored.has(f.url))) {
		if (!(await deleted(routines, services, 4, entry, owner))) return false;
		files.splice(files.indexOf(entry), 1);
	}
	for (const entry of files) removal.later.push({ kind: 4, entry, owner });
	const list = owner.xy ?? [];
	const at = list.indexOf(agreement);
	if (at >= 0) list.splice(at, 1);
	return true;
}

/**
 * Deletes the files left for after a save, but those the stored row still
 * points to (a conflict settled for the other side's value keeps them).
 */
export async function deleteRemovedFiles(routines: FileRoutines, services: Services, later: RemovedFile[], stored: ParcelView | null | undefined): Promise<void> {
	const kept = rowFileUrls(stored);
	for (const { kind, entry, owner } of later.splice(0)) {
		if (!kept.has(entry.url)) await deleted(routines, services, kind, entry, owner);
	}
}

/** Whether the agreement dialog's entries may be saved; the user is told of the first one missing. */
export function agreementComplete(services: Pick<TenureServices, 'report'>, entered: AgreementView): boolean {
	const missing = agreementMissing({ name: String(entered.xyMc ?? ''), qsrq: String(entered.xyQsrq ?? ''), zzrq: String(entered.xyZzrq ?? ''), zmcl: entered.xyZmcl ?? [] });
	if (missing) services.report(missing);
	return missing === null;
}

/**
 * Adds a complete agreement to the holder and uploads its files. Files that
 * could not be stored leave it, so it never names a missing file; one left
 * with no file leaves the holder again, as an agreement needs its file.
 * Resolves whether it stays.
 */
export async function addListAgreement(routines: FileRoutines, services: Services, owner: RighterView, entered: AgreementView): Promise<boolean> {
	owner.xy ??= [];
	const list = owner.xy;
	list.push(entered);
	const agreement = list[list.length - 1];
	const files = agreement.xyZmcl ?? [];
	await upload(routines, services, 4, files, owner);
	agreement.xyZmcl = files.filter((f) => f.url);
	if (agreement.xyZmcl.length) return true;
	const at = list.indexOf(agreement);
	if (at >= 0) list.splice(at, 1);
	return false;
}

// Document files of the right holders: written to object storage through the
// host's `upload_file`, removed through `delete_file`, and referenced from the
// records by URL.
//
// The object key is "vqz/" + right holder id + "/" + kind + "/" + file name.
// The id and the name come from synced documents and from the user, so both
// are checked before a key is built, and the URL encodes every segment. A
// name already used by another file of the same holder and kind gets a
// counter ("a(2).jpg"), so no upload overwrites a file a record still points
// to; deletions therefore take the key from the stored URL, not the name.
import { hostFailureReason } from '$lib/frame/host';
import { settings } from '$lib/frame/settings';
import type { AttachmentItem, ProofFile } from './records';
import type { TenureServices } from './services';

export const FILE_KINDS = [
	{ segment: 'frontIdCard', listAccept: 'image/*', formAccept: 'image/*' },
	{ segment: 'backIdCard', listAccept: 'image/*', formAccept: 'image/*' },
	{ segment: 'lqzZmcl', listAccept: 'image/*', formAccept: 'image/*' },
	{ segment: 'bdcZmcl', listAccept: 'image/*', formAccept: 'image/*' },
	{ segment: 'xyZmcl', listAccept: '.jpg,.jpeg,.png,.pdf,.doc,.docx', formAccept: '.jpg,.jpeg,.png,.pdf,.doc,.docx' },
	{ segment: 'fj', listAccept: '.jpg,.jpeg,.png,.pdf,.doc,.docx', formAccept: 'image/*' }
] as const;
export type FileKind = 0 | 1 | 2 | 3 | 4 | 5;

export const KEY_PREFIX = 'vqz';

/** The object-storage base URL, ending in "/". */
export const objectStorageBaseUrl = (): string =>
	`${settings.objectStorageOrigin.replace(/\/+$/, '')}/${encodeURIComponent(settings.objectStorageBucket)}/`;

export class DocumentKeyError extends Error {}

const RIGHTER_ID = /^[A-Za-z0-9_-]{1,100}$/;
const MAX_NAME_BYTES = 255;

export function checkRighterId(righterId: unknown): string {
	if (typeof righterId !== 'string' || !RIGHTER_ID.test(righterId) || righterId === 'undefined' || righterId === 'null') {
		throw new DocumentKeyError('请先保存权属人后再上传文件');
	}
	return righterId;
}

export function checkFileName(name: unknown): string {
	if (
		typeof name !== 'string' ||
		name.trim() === '' ||
		name === '.' ||
		name === '..' ||
		/[/\\\u0000-\u001f\u007f]/.test(name) ||
		new TextEncoder().encode(name).length > MAX_NAME_BYTES
	) {
		throw new DocumentKeyError(`文件名"${String(name)}"无效，请重命名后再上传`);
	}
	return name;
}

export function objectKey(righterId: unknown, kind: FileKind, name: unknown): string {
	return [KEY_PREFIX, checkRighterId(righterId), FILE_KINDS[kind].segment, checkFileName(name)].join('/');
}

export const storedUrl = (key: string): string => objectStorageBaseUrl() + key.split('/').map(encodeURIComponent).join('/');

function decodeSegment(segment: string): string {
	try {
		return decodeURIComponent(segment);
	} catch {
		return segment;
	}
}

/** The object key a stored URL points to, or null when it points outside the configured storage. */
export function keyFromStoredUrl(url: unknown): string | null {
	const base = objectStorageBaseUrl();
	if (typeof url !== 'string' || !url.startsWith(base)) return null;
	// Older writers stored names unencoded; a "%" that is no escape is kept as it is.
	const key = url.slice(base.length).split('/').map(decodeSegment);
	const bad = (s: string) => s === '' || s === '.' || s === '..' || /[/\\\u0000-\u001f\u007f]/.test(s);
	if (key.length !== 4 || key[0] !== KEY_PREFIX || key.some(bad)) return null;
	return key.join('/');
}

/** True for a URL that may be opened: one into the configured object storage. */
export const isStoredDocumentUrl = (url: unknown): boolean => keyFromStoredUrl(url) !== null;

/** The file names already taken in storage by the given entries. */
export function takenNames(entries: Iterable<{ url?: string } | null | undefined>): Set<string> {
	const names = new Set<string>();
	for (const entry of entries) {
		const key = keyFromStoredUrl(entry?.url);
		if (key) names.add(key.slice(key.lastIndexOf('/') + 1));
	}
	return names;
}

/** The name itself when free, else the first free "name(n).ext". */
export function freeName(name: string, taken: Set<string>): string {
	if (!taken.has(name)) return name;
	const dot = name.lastIndexOf('.');
	const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
	for (let n = 2; ; n++) {
		const candidate = `${stem}(${n})${ext}`;
		if (!taken.has(candidate)) return candidate;
	}
}

export interface UploadResult {
	successed: boolean;
	url: string;
	/**
	 * Why the file cannot be stored (its name, a holder not yet stored, or
	 * what the host said of its refusal), for the user; a transfer that failed
	 * without a reason has none, as a retry may do.
	 */
	error?: string;
}

/** Writes one file under the holder's id; `taken` holds the names its other files of this kind use. */
export async function uploadDocument(
	services: TenureServices,
	righterId: unknown,
	kind: FileKind,
	name: string,
	dataUrl: string,
	taken: Set<string> = new Set()
): Promise<UploadResult> {
	services.log.info('开始上传文件：' + name);
	let key: string;
	try {
		key = objectKey(righterId, kind, freeName(checkFileName(name), taken));
	} catch (error) {
		return { successed: false, url: '', error: (error as Error).message };
	}
	let successed = false;
	try {
		successed = (await services.invoke<boolean>('upload_file', { szObjectName: key, szFileContent: dataUrl })) === true;
	} catch (error) {
		services.log.error(`${name},上传失败!${String(error)}`);
		const reason = hostFailureReason(error);
		return { successed: false, url: '', error: reason && `文件"${name}"上传失败：${reason}` };
	}
	if (!successed) return { successed, url: '' };
	services.log.info(key + ',上传成功!');
	return { successed, url: storedUrl(key) };
}

/** Deletes the object a stored URL points to; an entry never uploaded has nothing to delete. */
export async function deleteDocument(services: TenureServices, url: string, name: string): Promise<boolean> {
	return (await deleteObject(services, url, name)).deleted;
}

async function deleteObject(services: TenureServices, url: string, name: string): Promise<{ deleted: boolean; error?: string }> {
	if (!url) return { deleted: true };
	const key = keyFromStoredUrl(url);
	if (!key) {
		services.log.error(name + ',删除失败!');
		return { deleted: false };
	}
	let deleted = false;
	try {
		deleted = (await services.invoke<boolean>('delete_file', { szObjectName: key })) === true;
	} catch (error) {
		services.log.error(`${name},删除失败!${String(error)}`);
		const reason = hostFailureReason(error);
		return { deleted: false, error: reason && `文件"${name}"删除失败：${reason}` };
	}
	services.log[deleted ? 'info' : 'error'](name + (deleted ? ',删除成功!' : ',删除失败!'));
	return { deleted };
}

type Entry = ProofFile | AttachmentItem;

/** Why an entry's last upload or deletion was refused, where it can be told (see `UploadResult.error`). */
const refusals = { 上传: new WeakMap<object, string>(), 删除: new WeakMap<object, string>() };

function keepRefusal(action: keyof typeof refusals, entry: object, reason: string | undefined) {
	if (reason) refusals[action].set(entry, reason);
	else refusals[action].delete(entry);
}

/**
 * Uploads every entry of `entries` without a URL, one after another, under
 * names free among `siblings` (all the holder's entries of this kind).
 * Returns the entries that failed; they keep an empty URL.
 */
export async function uploadEntries(
	services: TenureServices,
	righterId: unknown,
	kind: FileKind,
	entries: Entry[],
	siblings: Iterable<Entry> = entries
): Promise<Entry[]> {
	const failed: Entry[] = [];
	const taken = takenNames(siblings);
	for (const entry of entries) {
		if (entry.url) continue;
		if (!entry.data) {
			failed.push(entry);
			continue;
		}
		const result = await uploadDocument(services, righterId, kind, entry.name, entry.data, taken);
		if (result.successed) {
			entry.url = result.url;
			taken.add(keyFromStoredUrl(result.url)!.split('/').pop()!);
		} else {
			services.log.error(entry.name + ',上传失败!');
			keepRefusal('上传', entry, result.error);
			failed.push(entry);
		}
	}
	return failed;
}

/**
 * Deletes the objects of the given entries, one after another; returns those
 * that stay in storage. With `owner`, an object stored under another right
 * holder is left alone: a record that merely points to it gives it up, but the
 * file is still that holder's.
 */
export async function deleteEntries(services: TenureServices, entries: Entry[], owner?: string): Promise<Entry[]> {
	const failed: Entry[] = [];
	for (const entry of entries) {
		const key = keyFromStoredUrl(entry.url);
		if (owner && key && key.split('/')[1] !== owner) continue;
		const { deleted, error } = await deleteObject(services, entry.url, entry.name);
		if (deleted) continue;
		keepRefusal('删除', entry, error);
		failed.push(entry);
	}
	return failed;
}

/**
 * The user's message for files that could not be written or deleted. A file
 * whose upload or deletion was refused for a reason the user can act on (an
 * invalid name, what the host said) is told that reason instead.
 */
export function fileFailureMessage(action: '上传' | '删除', entries: { name: string }[]): string {
	const reasons = entries.map((e) => refusals[action].get(e)).filter((r): r is string => !!r);
	const others = entries.filter((e) => !refusals[action].has(e));
	const generic = others.length ? [`文件${others.map((e) => `"${e.name}"`).join('、')}${action}失败，请重试`] : [];
	return [...new Set(reasons), ...generic].join('；');
}

/** Reads a picked file as a data URL. */
export function readAsDataUrl(file: Blob): Promise<string> {
	return new Promise((resolve, reject) => {
		const reader = new FileReader();
		reader.onload = () => resolve(String(reader.result));
		reader.onerror = () => reject(reader.error);
		reader.readAsDataURL(file);
	});
}

/**
 * Opens a document in a new window: a stored one only when its URL points into
 * the configured object storage (a synced record may carry any text), one not
 * yet uploaded from its picked file.
 */
export function openDocument(
	services: Pick<TenureServices, 'report'>,
	entry: { url?: string; file?: Blob },
	open: (url: string) => unknown = (url) => window.open(url, '_blank', 'noopener')
): boolean {
	if (entry.url) {
		if (!isStoredDocumentUrl(entry.url)) {
			services.report('文件地址无效，无法打开');
			return false;
		}
		open(entry.url);
		return true;
	}
	if (entry.file) {
		open(URL.createObjectURL(entry.file));
		return true;
	}
	return false;
}

import { describe, expect, it } from 'vitest';
import { HostError } from '$lib/frame/host';
import {
	deleteDocument,
	deleteEntries,
	fileFailureMessage,
	freeName,
	isStoredDocumentUrl,
	keyFromStoredUrl,
	openDocument,
	objectKey,
	objectStorageBaseUrl,
	storedUrl,
	takenNames,
	uploadDocument,
	uploadEntries
} from './documents';
import { deleteRemovedFormFiles, deleteZmcl, handleFileChange, uploadCertificateFiles, uploadIdCardSides } from './formFiles';
import { emptyFormState, KIND_LQZ, KIND_XY, righterFieldsFromForm, type ParcelView, type ProofFile } from './records';
import { fakeServices } from './testServices';

const R = 'righter_1734400000000_k2x9a';
const base = objectStorageBaseUrl();
const dataUrl = 'data:image/png;base64,iVBORw0KGgo=';

describe('object keys', () => {
	it('are "vqz/", the holder, the kind and the name, and the URL encodes each segment', () => {
		const key = objectKey(R, 2, '证明.png');
		expect(key).toBe(`vqz/${R}/lqzZmcl/证明.png`);
		expect(storedUrl(key)).toBe(`${base}vqz/${R}/lqzZmcl/%E8%AF%81%E6%98%8E.png`);
		expect(keyFromStoredUrl(storedUrl(key))).toBe(key);
		expect(storedUrl(objectKey(R, 5, 'a #1?.pdf'))).toBe(`${base}vqz/${R}/fj/a%20%231%3F.pdf`);
	});

	it.each([
		['no holder id yet', undefined, 'a.png'],
		['the text "undefined"', 'undefined', 'a.png'],
		['an id with a slash', 'righter_1/../x', 'a.png'],
		['a name with a slash', R, '../a.png'],
		['a dot-dot name', R, '..'],
		['a name with a control character', R, 'a\u0000.png'],
		['an empty name', R, ''],
		['a name too long', R, '长'.repeat(100)]
	])('refuse %s', (_, id, name) => {
		expect(() => objectKey(id, 0, name)).toThrow();
	});

	it.each([
		[`${base}vqz/${R}/fj/a.pdf`, `vqz/${R}/fj/a.pdf`],
		[`${base}vqz/${R}/fj/证明 1.png`, `vqz/${R}/fj/证明 1.png`],
		[`${base}vqz/${R}/fj/100%.png`, `vqz/${R}/fj/100%.png`],
		[`${base}vqz/${R}/fj/..`, null],
		[`${base}vqz/${R}/fj/%2E%2E`, null],
		[`${base}vqz/${R}/fj/a%2Fb.png`, null],
		[`${base}vqz/../../etc/passwd`, null],
		['http://evil.example/vqz/vqz/r/fj/a.pdf', null],
		[`${base.replace('http:', 'file:')}vqz/${R}/fj/a.pdf`, null],
		['javascript:alert(1)', null],
		['', null]
	])('read the key of %s as %s', (url, key) => {
		expect(keyFromStoredUrl(url)).toBe(key);
		expect(isStoredDocumentUrl(url)).toBe(key !== null);
	});

	it('give a name taken by another file of the holder a counter', () => {
		const taken = takenNames([{ url: storedUrl(`vqz/${R}/xyZmcl/协议.pdf`) }, { url: storedUrl(`vqz/${R}/xyZmcl/协议(2).pdf`) }, { url: '' }]);
		expect([...taken]).toEqual(['协议.pdf', '协议(2).pdf']);
		expect(freeName('协议.pdf', taken)).toBe('协议(3).pdf');
		expect(freeName('其他.pdf', taken)).toBe('其他.pdf');
		expect(freeName('README', new Set(['README']))).toBe('README(2)');
	});
});

describe('uploading and deleting', () => {
	it('uploads under the holder and answers the URL; a false reply is no success', async () => {
		const services = fakeServices();
		expect(await uploadDocument(services, R, 3, '证.png', dataUrl)).toEqual({ successed: true, url: storedUrl(`vqz/${R}/bdcZmcl/证.png`) });
		expect(services.calls[0]).toEqual({ command: 'upload_file', args: { szObjectName: `vqz/${R}/bdcZmcl/证.png`, szFileContent: dataUrl } });
		expect(services.logs).toEqual(['开始上传文件：证.png', `vqz/${R}/bdcZmcl/证.png,上传成功!`]);

		services.failing.add('坏.png');
		expect(await uploadDocument(services, R, 3, '坏.png', dataUrl)).toMatchObject({ successed: false, url: '' });
	});

	it('refuses to upload without a stored holder, and a host error is a failure', async () => {
		const services = fakeServices();
		expect(await uploadDocument(services, undefined, 2, 'a.png', dataUrl)).toMatchObject({ successed: false, error: '请先保存权属人后再上传文件' });
		services.invoke = async () => {
			throw 'native library unavailable';
		};
		expect(await uploadDocument(services, R, 2, 'a.png', dataUrl)).toMatchObject({ successed: false });
		expect(services.calls).toEqual([]);
	});

	it('tells the reason of a file that cannot be stored, and asks for a retry of a transfer that failed', async () => {
		const services = fakeServices();
		services.failing.add('断网.png');
		const entries: ProofFile[] = ['a\\b.png', '断网.png', '..'].map((name) => ({ name, url: '', data: dataUrl }));
		const failed = await uploadEntries(services, R, 2, entries);
		expect(failed).toEqual(entries);
		expect(fileFailureMessage('上传', [failed[0]])).toBe('文件名"a\\b.png"无效，请重命名后再上传');
		expect(fileFailureMessage('上传', failed)).toBe('文件名"a\\b.png"无效，请重命名后再上传；文件名".."无效，请重命名后再上传；文件"断网.png"上传失败，请重试');
		expect(fileFailureMessage('删除', [failed[0]])).toBe('文件"a\\b.png"删除失败，请重试');
	});

	it('tells the user why the host refused an upload or deletion, and to retry otherwise', async () => {
		const services = fakeServices();
		const failing = new HostError('storage_failed', '对象存储拒绝了请求，请检查对象存储的密钥与区域设置（HTTP 403）');
		const invoke = services.invoke;
		services.invoke = async (command, args) => {
			if (args.szObjectName === `vqz/${R}/fj/拒.png`) throw failing;
			if (args.szObjectName === `vqz/${R}/fj/断.png`) throw 'upload refused';
			return invoke(command, args);
		};
		const refused: ProofFile = { name: '拒.png', url: '', data: dataUrl };
		const unanswered: ProofFile = { name: '坏.png', url: '', data: dataUrl };
		// A rejection of no known kind says nothing the user could act on.
		const unexplained: ProofFile = { name: '断.png', url: '', data: dataUrl };
		services.failing.add('坏.png');
		expect(await uploadEntries(services, R, 5, [refused, unanswered, unexplained])).toEqual([refused, unanswered, unexplained]);
		expect(fileFailureMessage('上传', [refused])).toBe(`文件"拒.png"上传失败：${failing.message}`);
		expect(fileFailureMessage('上传', [unanswered])).toBe('文件"坏.png"上传失败，请重试');
		expect(fileFailureMessage('上传', [unexplained])).toBe('文件"断.png"上传失败，请重试');
		expect(fileFailureMessage('上传', [refused, unanswered, unexplained])).toBe(`文件"拒.png"上传失败：${failing.message}；文件"坏.png"、"断.png"上传失败，请重试`);

		const stored: ProofFile = { name: '拒.png', url: storedUrl(`vqz/${R}/fj/拒.png`) };
		expect(await deleteEntries(services, [stored])).toEqual([stored]);
		expect(fileFailureMessage('删除', [stored])).toBe(`文件"拒.png"删除失败：${failing.message}`);
		// The upload's reason is not the deletion's.
		expect(fileFailureMessage('删除', [refused])).toBe('文件"拒.png"删除失败，请重试');
	});

	it('uploads two files of the same name to two objects', async () => {
		const services = fakeServices();
		const entries: ProofFile[] = [
			{ name: '协议.pdf', url: '', data: 'data:application/pdf;base64,AQ==' },
			{ name: '协议.pdf', url: '', data: 'data:application/pdf;base64,Ag==' }
		];
		expect(await uploadEntries(services, R, 4, entries)).toEqual([]);
		expect(entries.map((e) => keyFromStoredUrl(e.url))).toEqual([`vqz/${R}/xyZmcl/协议.pdf`, `vqz/${R}/xyZmcl/协议(2).pdf`]);
		expect(services.objects.size).toBe(2);
		// Already stored entries are not uploaded again.
		await uploadEntries(services, R, 4, entries);
		expect(services.calls).toHaveLength(2);
	});

	it('deletes by the key of the stored URL and refuses a URL outside the storage', async () => {
		const services = fakeServices();
		const { url } = await uploadDocument(services, R, 5, 'a.pdf', dataUrl);
		expect(await deleteDocument(services, url, 'a.pdf')).toBe(true);
		expect(services.objects.size).toBe(0);
		expect(await deleteDocument(services, 'http://evil.example/vqz/x', 'x')).toBe(false);
		expect(await deleteDocument(services, '', 'never uploaded')).toBe(true);
		expect(services.calls.map((c) => c.command)).toEqual(['upload_file', 'delete_file']);
	});
});

describe('opening a document', () => {
	it('opens only URLs into the object storage, and a pending file from memory', () => {
		const services = fakeServices();
		const opened: string[] = [];
		const open = (url: string) => opened.push(url);
		const stored = storedUrl(`vqz/${R}/fj/a.pdf`);
		expect(openDocument(services, { url: stored }, open)).toBe(true);
		expect(openDocument(services, { url: 'javascript:alert(1)' }, open)).toBe(false);
		expect(openDocument(services, { url: 'https://elsewhere.example/a.pdf' }, open)).toBe(false);
		expect(openDocument(services, { url: '', file: new Blob(['x']) }, open)).toBe(true);
		expect(opened[0]).toBe(stored);
		expect(opened[1]).toMatch(/^blob:/);
		expect(opened).toHaveLength(2);
		expect(services.reports).toEqual(['文件地址无效，无法打开', '文件地址无效，无法打开']);
	});
});

describe('files in the forms', () => {
	const pick = (name: string, type = 'image/png') => {
		const input = document.createElement('input');
		input.type = 'file';
		const file = new File([new Uint8Array([1, 2, 3])], name, { type });
		Object.defineProperty(input, 'files', { value: [file], configurable: true });
		return { target: input } as unknown as Event;
	};

	it('reads a pick into the form without uploading it', async () => {
		const form = emptyFormState({ uid: 'u', nickname: 'n' });
		await handleFileChange(form, 2, pick('证明.png'));
		await handleFileChange(form, 5, pick('附件.pdf', 'application/pdf'));
		await handleFileChange(form, 2, { target: Object.assign(document.createElement('input'), { type: 'file' }) } as unknown as Event);
		expect(form.inputLqzZmcl).toMatchObject([{ name: '证明.png', type: 'image/png', url: '' }]);
		expect(form.inputFj).toMatchObject([{ name: '附件.pdf', size: 3, url: '' }]);
		expect(form.inputFj[0].uploadDate).toBeGreaterThan(0);
	});

	it('uploads pending proofs under names clear of the removed ones, which go after the write; one that stays in storage is tried again', async () => {
		const services = fakeServices();
		const form = emptyFormState({ uid: 'u', nickname: 'n' });
		const stored = (name: string) => ({ name, url: storedUrl(`vqz/${R}/lqzZmcl/${name}`) });
		form.inputLqzZmcl = [stored('a.png'), stored('b.png'), { name: 'a.png', url: '', data: dataUrl }];
		deleteZmcl(form, 0, 0);
		deleteZmcl(form, 0, 0);
		const outcome = await uploadCertificateFiles(services, form, R, 2);
		// The removed a.png is still in storage, and the record may still point to it.
		expect(outcome.stored.map((e) => keyFromStoredUrl(e.url))).toEqual([`vqz/${R}/lqzZmcl/a(2).png`]);
		services.failing.add('b.png');
		expect((await deleteRemovedFormFiles(services, form, R, KIND_LQZ, null)).failedDeletes.map((e) => e.name)).toEqual(['b.png']);
		expect(form.inputRemovedLqzZmcl.map((e) => e.name)).toEqual(['b.png']);
		services.failing.clear();
		expect((await deleteRemovedFormFiles(services, form, R, KIND_LQZ, null)).failedDeletes).toEqual([]);
		expect(form.inputRemovedLqzZmcl).toEqual([]);
	});

	it('stores a picked identity-card side as a file and deletes the side it replaced only once no stored record points to it', async () => {
		const services = fakeServices();
		const form = emptyFormState({ uid: 'u', nickname: 'n' });
		const old = { name: 'front.jpg', url: storedUrl(`vqz/${R}/frontIdCard/front.jpg`) };
		services.objects.set(keyFromStoredUrl(old.url)!, '');
		form.inputIdCard = { frontIdCard: { name: 'front.jpg', type: 'image/jpeg', url: '', data: 'data:image/jpeg;base64,/9j/' }, backIdCard: 'data:image/png;base64,AAAA' };
		form.inputRemovedIdCard = [old];
		// Until its upload the record keeps no trace of the pick.
		expect(righterFieldsFromForm(form).idCard).toEqual({ frontIdCard: '', backIdCard: 'data:image/png;base64,AAAA' });

		expect(await uploadIdCardSides(services, form, R)).toEqual({ failedUploads: [], failedDeletes: [] });
		const url = storedUrl(`vqz/${R}/frontIdCard/front(2).jpg`);
		expect(righterFieldsFromForm(form).idCard).toEqual({ frontIdCard: { name: 'front.jpg', url }, backIdCard: 'data:image/png;base64,AAAA' });
		expect(services.objects.get(`vqz/${R}/frontIdCard/front(2).jpg`)).toBe('data:image/jpeg;base64,/9j/');

		const row = (side: ProofFile) => ({ quanShuRen: [{ idCard: { frontIdCard: side } }] }) as unknown as ParcelView;
		// The stored record still points to the old side (its write did not take the new one): it stays.
		expect(await deleteRemovedFormFiles(services, form, R, KIND_LQZ, row(old))).toEqual({ failedUploads: [], failedDeletes: [] });
		expect(services.objects.has(keyFromStoredUrl(old.url)!)).toBe(true);
		expect(form.inputRemovedIdCard).toEqual([old]);
		await deleteRemovedFormFiles(services, form, R, KIND_LQZ, row({ name: 'front.jpg', url }));
		expect(services.objects.has(keyFromStoredUrl(old.url)!)).toBe(false);
		expect(form.inputRemovedIdCard).toEqual([]);
	});

	it('deletes the files of removed agreements and attachments, not those of another kind', async () => {
		const services = fakeServices();
		const form = emptyFormState({ uid: 'u', nickname: 'n' });
		const file = (kind: string, name: string) => ({ name, url: storedUrl(`vqz/${R}/${kind}/${name}`) });
		for (const f of [file('xyZmcl', '1.pdf'), file('fj', '附件.pdf'), file('lqzZmcl', 'l.png')]) services.objects.set(keyFromStoredUrl(f.url)!, '');
		form.inputXy = [{ inputXyId: 'protocol_1', inputXyMc: '一', inputXyQsrq: '', inputXyZzrq: '', inputXyZmcl: [file('xyZmcl', '1.pdf')] }];
		form.inputFj = [{ ...file('fj', '附件.pdf'), type: 'application/pdf', size: 1, date: 1 }];
		form.inputRemovedLqzZmcl = [file('lqzZmcl', 'l.png')];
		deleteZmcl(form, 3, 0, 0);
		deleteZmcl(form, 4, 0);
		expect(form.inputRemovedXy.map((a) => a.inputXyId)).toEqual(['protocol_1']);
		expect(await deleteRemovedFormFiles(services, form, R, KIND_XY, null)).toEqual({ failedUploads: [], failedDeletes: [] });
		expect([...services.objects.keys()]).toEqual([`vqz/${R}/lqzZmcl/l.png`]);
	});
});

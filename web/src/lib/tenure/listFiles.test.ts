import { describe, expect, it } from 'vitest';
import { keyFromStoredUrl, storedUrl } from './documents';
import { duplicateMessage, holderFiles, pickListFile, removeListAgreement, removeListFile, uploadAgreementFiles } from './listFiles';
import type { HolderStore } from './load';
import { newRighterView } from './records';
import { fakeServices } from './testServices';

const R = 'righter_1734400000000_k2x9a';
const pick = (name: string) => {
	const input = document.createElement('input');
	input.type = 'file';
	Object.defineProperty(input, 'files', { value: [new File([new Uint8Array([7])], name, { type: 'image/png' })], configurable: true });
	return { event: { target: input } as unknown as Event, input };
};
const stored = (kind: string, name: string) => ({ name, url: storedUrl(`vqz/${R}/${kind}/${name}`) });

describe('picking in the list editor', () => {
	it('uploads at once and refuses a name already in the same list', async () => {
		const services = fakeServices();
		const holder = { ...newRighterView(1), righterId: R };
		const list = holder.lqz.lqzZmcl!;
		const entry = await pickListFile(services, R, 2, pick('a.jpg').event, list);
		expect(entry && keyFromStoredUrl(entry.url)).toBe(`vqz/${R}/lqzZmcl/a.jpg`);
		list.push(entry!);
		const again = pick('a.jpg');
		expect(await pickListFile(services, R, 2, again.event, list)).toBeNull();
		expect(again.input.value).toBe('');
		expect(services.reports).toEqual([duplicateMessage('a.jpg')]);
		expect(duplicateMessage('a.jpg')).toBe('文件"a.jpg"已存在，请重新上传');
		// Another holder's list may hold the same name.
		expect(await pickListFile(services, 'righter_2_b', 2, pick('a.jpg').event, [])).not.toBeNull();
	});

	it('adds nothing when the upload fails or the holder is not stored', async () => {
		const services = fakeServices();
		services.failing.add('bad.png');
		expect(await pickListFile(services, R, 5, pick('bad.png').event, [])).toBeNull();
		expect(services.reports).toEqual(['文件"bad.png"上传失败，请重试']);
		expect(await pickListFile(services, null, 0, pick('front.png').event, [])).toBeNull();
		expect(services.objects.size).toBe(0);
	});

	it('uploads an agreement’s files when it is added, apart from the holder’s other agreement files', async () => {
		const services = fakeServices();
		const holder = { ...newRighterView(1), righterId: R, zjlx: '协议', xy: [{ _id: 'protocol_1', xyMc: '一', xyZmcl: [stored('xyZmcl', '协议.pdf')] }] };
		const agreement = { xyMc: '二', xyQsrq: '', xyZzrq: '', xyZmcl: [{ name: '协议.pdf', url: '', data: 'data:application/pdf;base64,AA==' }] };
		expect(await uploadAgreementFiles(services, holder, agreement)).toBe(true);
		expect(keyFromStoredUrl(agreement.xyZmcl[0].url)).toBe(`vqz/${R}/xyZmcl/协议(2).pdf`);
		expect(holderFiles(holder, 4)).toHaveLength(1);
	});
});

describe('removing in the list editor', () => {
	it('takes a file out only once its object is deleted', async () => {
		const services = fakeServices();
		const holder = { ...newRighterView(1), righterId: R };
		const elsewhere = { name: 'c.pdf', url: storedUrl('vqz/righter_9_z/fj/c.pdf') };
		const list = [stored('fj', 'a.pdf'), stored('fj', 'b.pdf'), elsewhere];
		services.failing.add('b.pdf');
		expect(await removeListFile(services, holder, list, 1)).toBe(false);
		expect(await removeListFile(services, holder, list, 0)).toBe(true);
		// Another holder's file is only unlinked here, never deleted.
		expect(await removeListFile(services, holder, list, 1)).toBe(true);
		expect(list.map((e) => e.name)).toEqual(['b.pdf']);
		expect(services.calls.map((c) => c.args.szObjectName)).toEqual([`vqz/${R}/fj/b.pdf`, `vqz/${R}/fj/a.pdf`]);
		expect(services.reports).toEqual(['文件"b.pdf"删除失败，请重试']);
	});

	it('removes an agreement with its files and its document, or keeps it with the files that stay', async () => {
		const services = fakeServices();
		const removed: string[] = [];
		const protocols = {
			singleDoc: async (id: string) => ({ _id: id, _rev: '1-a' }),
			removeDoc: async (doc: { _id?: string }) => (removed.push(doc._id!), { ok: true, id: doc._id!, rev: '2-b' })
		} as unknown as HolderStore;
		const holder = {
			...newRighterView(1), righterId: R, zjlx: '协议',
			xy: [
				{ _id: 'protocol_1', xyMc: '一', xyZmcl: [stored('xyZmcl', '1.pdf'), stored('xyZmcl', '2.pdf')] },
				{ _id: 'protocol_2', xyMc: '二', xyZmcl: [stored('xyZmcl', '3.pdf')] }
			]
		};
		services.failing.add('2.pdf');
		expect(await removeListAgreement(services, protocols, holder, 0)).toBe(false);
		expect(holder.xy.map((a) => [a._id, a.xyZmcl.map((f) => f.name)])).toEqual([['protocol_1', ['2.pdf']], ['protocol_2', ['3.pdf']]]);
		expect(await removeListAgreement(services, protocols, holder, 1)).toBe(true);
		expect(removed).toEqual(['protocol_2']);
		expect(holder.xy.map((a) => a._id)).toEqual(['protocol_1']);
	});
});

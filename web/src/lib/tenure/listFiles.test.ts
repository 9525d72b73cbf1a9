import { describe, expect, it } from 'vitest';
import { deleteEntries, fileFailureMessage, keyFromStoredUrl, storedUrl, uploadEntries } from './documents';
import {
	addListAgreement,
	addListFile,
	agreementComplete,
	deleteRemovedFiles,
	duplicateMessage,
	holderFiles,
	pickedEntry,
	removeListAgreement,
	removeListFile,
	rowFileUrls,
	takePick,
	type Entry,
	type FileRoutines,
	type Removal
} from './listFiles';
import { newRighterView, type AgreementView, type ParcelView, type RighterView } from './records';
import { fakeServices, type FakeServices } from './testServices';

const R = 'righter_1734400000000_k2x9a';
const chooser = (name: string) => {
	const input = document.createElement('input');
	input.type = 'file';
	Object.defineProperty(input, 'files', { value: [new File([new Uint8Array([7])], name, { type: 'image/png' })], configurable: true });
	return { event: { target: input } as unknown as Event, input };
};
const stored = (kind: string, name: string, owner = R) => ({ name, url: storedUrl(`vqz/${owner}/${kind}/${name}`) });
const holder = (more: Partial<RighterView> = {}): RighterView => ({ ...newRighterView(1), righterId: R, ...more });
const row = (...holders: RighterView[]) => ({ quanShuRen: holders }) as unknown as ParcelView;

/** The panel's routines as the project home has them: over the documents' upload and delete, failures told. */
function routinesOf(services: FakeServices): FileRoutines {
	return {
		async uploadFj(kind, entries, owner) {
			const list = Array.isArray(entries) ? entries : [entries];
			const failed = await uploadEntries(services, owner.righterId, kind, list, [...holderFiles(owner, kind), ...list]);
			if (failed.length) services.report(fileFailureMessage('上传', failed));
			return failed;
		},
		async deleteFj(kind, entry, owner) {
			const failed = await deleteEntries(services, [entry], owner.righterId);
			if (failed.length) services.report(fileFailureMessage('删除', failed));
			return failed;
		}
	};
}

/** Picks a file in a chooser of the editor and adds it to the holder, as the editor does. */
async function pickInto(services: FakeServices, owner: RighterView, kind: 0 | 1 | 2 | 3 | 5, name: string, list: Entry[] | null) {
	const { event, input } = chooser(name);
	const picked = takePick(services, event, list);
	expect(input.value).toBe('');
	if (!picked) return null;
	const entry = await pickedEntry(services, kind, picked.file, picked.reading);
	return addListFile(routinesOf(services), services, owner, kind, entry!);
}

describe('picking in the list editor', () => {
	it('uploads at once under the holder, and refuses a name already in the same list', async () => {
		const services = fakeServices();
		const owner = holder();
		expect(await pickInto(services, owner, 2, 'a.jpg', owner.lqz.lqzZmcl!)).toBe(true);
		expect(owner.lqz.lqzZmcl!.map((e) => keyFromStoredUrl(e.url))).toEqual([`vqz/${R}/lqzZmcl/a.jpg`]);
		expect(await pickInto(services, owner, 2, 'a.jpg', owner.lqz.lqzZmcl!)).toBeNull();
		expect(services.reports).toEqual([duplicateMessage('a.jpg')]);
		expect(duplicateMessage('a.jpg')).toBe('文件"a.jpg"已存在，请重新上传');
		// A proof and an attachment may share a name.
		expect(await pickInto(services, owner, 5, 'a.jpg', owner.fj)).toBe(true);
		expect(owner.fj).toMatchObject([{ name: 'a.jpg', size: 1, type: 'image/png' }]);
		expect(services.objects.size).toBe(2);
	});

	it.each([
		['a failed upload', 'bad.png', '文件"bad.png"上传失败，请重试'],
		['a name that cannot be stored', 'a\\b.png', '文件名"a\\b.png"无效，请重命名后再上传']
	])('takes the file out again after %s, telling why', async (_, name, message) => {
		const services = fakeServices();
		services.failing.add('bad.png');
		const owner = holder({ idCard: { frontIdCard: stored('frontIdCard', 'old.png') } });
		expect(await pickInto(services, owner, 3, name, owner.bdc.bdcZmcl!)).toBe(false);
		expect(owner.bdc.bdcZmcl).toEqual([]);
		// An identity-card side gets its previous picture back.
		expect(await pickInto(services, owner, 0, name, null)).toBe(false);
		expect(owner.idCard.frontIdCard).toEqual(stored('frontIdCard', 'old.png'));
		expect(services.reports).toEqual([message, message]);
		expect(services.objects.size).toBe(0);
	});
});

describe('removing in the list editor', () => {
	it('deletes a file uploaded during the edit at once, and keeps it when that fails', async () => {
		const services = fakeServices();
		const owner = holder();
		const removal: Removal = { stored: new Set(), later: [] };
		const list: Entry[] = [stored('fj', 'a.pdf'), stored('fj', 'b.pdf'), stored('fj', 'c.pdf', 'righter_9_z')];
		services.failing.add('b.pdf');
		const remove = (name: string) => removeListFile(routinesOf(services), services, removal, owner, 5, list, list.find((e) => e.name === name)!);
		expect(await remove('b.pdf')).toBe(false);
		expect(await remove('a.pdf')).toBe(true);
		// Another holder's file is only unlinked here, never deleted.
		expect(await remove('c.pdf')).toBe(true);
		expect(list.map((e) => e.name)).toEqual(['b.pdf']);
		expect(services.calls.map((c) => c.args.szObjectName)).toEqual([`vqz/${R}/fj/b.pdf`, `vqz/${R}/fj/a.pdf`]);
		expect(services.reports).toEqual(['文件"b.pdf"删除失败，请重试']);
		expect(removal.later).toEqual([]);
	});

	it('leaves the objects of stored records until the save dropped them, and deletes only those no stored record points to', async () => {
		const services = fakeServices();
		const routines = routinesOf(services);
		const proof = stored('lqzZmcl', 'p.png');
		const files = [stored('xyZmcl', '1.pdf'), stored('xyZmcl', '2.pdf')];
		const owner = holder({ zjlx: '协议', lqz: { lqzZmcl: [proof] }, xy: [{ _id: 'protocol_1', xyMc: '一', xyZmcl: [...files] }] });
		const removal: Removal = { stored: rowFileUrls(row(structuredClone(owner))), later: [] };
		expect(await removeListFile(routines, services, removal, owner, 2, owner.lqz.lqzZmcl!, owner.lqz.lqzZmcl![0])).toBe(true);
		expect(await removeListAgreement(routines, services, removal, owner, owner.xy![0])).toBe(true);
		expect([owner.lqz.lqzZmcl, owner.xy]).toEqual([[], []]);
		expect(services.calls).toEqual([]);
		expect(removal.later.map((r) => [r.kind, r.entry.name])).toEqual([[2, 'p.png'], [4, '1.pdf'], [4, '2.pdf']]);

		// The save kept one file (the other side's value of a conflict): it stays.
		const saved = row(holder({ zjlx: '协议', xy: [{ _id: 'protocol_1', xyZmcl: [files[1]] }] }));
		await deleteRemovedFiles(routines, services, removal.later, saved);
		expect(services.calls.map((c) => c.args.szObjectName)).toEqual([`vqz/${R}/lqzZmcl/p.png`, `vqz/${R}/xyZmcl/1.pdf`]);
		expect(removal.later).toEqual([]);
	});

	it('keeps an agreement added during the edit while one of its files stays in storage', async () => {
		const services = fakeServices();
		const agreement: AgreementView = { xyMc: '二', xyZmcl: [stored('xyZmcl', '3.pdf'), stored('xyZmcl', '4.pdf')] };
		const owner = holder({ zjlx: '协议', xy: [agreement] });
		const removal: Removal = { stored: new Set(), later: [] };
		services.failing.add('4.pdf');
		expect(await removeListAgreement(routinesOf(services), services, removal, owner, owner.xy![0])).toBe(false);
		expect(owner.xy!.map((a) => a.xyZmcl!.map((f) => f.name))).toEqual([['4.pdf']]);
		expect(services.reports).toEqual(['文件"4.pdf"删除失败，请重试']);
	});
});

describe('adding an agreement in the list editor', () => {
	const complete = { xyMc: '租赁协议', xyQsrq: '2026-01-01', xyZzrq: '2036-01-01', xyZmcl: [{ name: '协议.pdf', url: '', data: 'data:application/pdf;base64,AA==' }] };

	it.each([
		['the name', { xyMc: ' ' }, '请输入协议名称'],
		['the start date', { xyQsrq: '' }, '请选择起始日期'],
		['the end date', { xyZzrq: '' }, '请选择终止日期'],
		['a file', { xyZmcl: [] }, '请上传协议文件']
	])('is refused without %s', (_, change, message) => {
		const services = fakeServices();
		expect(agreementComplete(services, { ...complete, ...change })).toBe(false);
		expect(services.reports).toEqual([message]);
		expect(agreementComplete(services, complete)).toBe(true);
	});

	it('uploads its files apart from the holder’s other agreement files; one whose files all failed leaves again', async () => {
		const services = fakeServices();
		const owner = holder({ zjlx: '协议', xy: [{ _id: 'protocol_1', xyMc: '一', xyZmcl: [stored('xyZmcl', '协议.pdf')] }] });
		expect(await addListAgreement(routinesOf(services), services, owner, structuredClone(complete))).toBe(true);
		expect(keyFromStoredUrl(owner.xy![1].xyZmcl![0].url)).toBe(`vqz/${R}/xyZmcl/协议(2).pdf`);
		expect(holderFiles(owner, 4)).toHaveLength(2);

		services.failing.add('坏.pdf');
		const failing = { ...structuredClone(complete), xyZmcl: [{ name: '坏.pdf', url: '', data: 'data:application/pdf;base64,AA==' }] };
		expect(await addListAgreement(routinesOf(services), services, owner, failing)).toBe(false);
		expect(owner.xy!.map((a) => a.xyMc)).toEqual(['一', '租赁协议']);
		expect(services.reports).toEqual(['文件"坏.pdf"上传失败，请重试']);
	});
});

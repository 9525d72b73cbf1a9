import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { toastStore } from '$lib/frame/stores';
import { newRighterView, type ParcelView, type ProofFile } from '../records';
import { ListEdit, type ProjectHome } from '../home/homeState.svelte';
import ParcelListEditor from './ParcelListEditor.svelte';

function parcel(): ParcelView {
	return {
		projectId: 'p',
		parcelId: 'parcel_1',
		parcelPermission: 3,
		polygon: { type: 'Feature', geometry: null, properties: { id: 'parcel_1', jUid: 'u1' } },
		jUid: 'u1',
		jsfwr: '张三',
		symj: '',
		examineState: 0,
		rejectReason: '',
		quanShuRen: [{ ...newRighterView(1), righterId: 'righter_1' }, { ...newRighterView(2), righterId: 'righter_2' }],
		visiable: true,
		index: 1
	};
}

/** The editor on a list edit of the row, with the home's routines as spies; uploads store what they are given. */
function editor(row: ParcelView = parcel()) {
	const edit = new ListEdit(row.parcelId, row);
	const calls = {
		keepDraft: vi.fn(),
		deleteParcel: vi.fn(async () => true),
		addQsr: vi.fn(),
		deleteQsr: vi.fn(),
		uploadFj: vi.fn(async (kind: number, files: ProofFile | ProofFile[], _owner?: unknown) => {
			for (const f of Array.isArray(files) ? files : [files]) f.url = `http://store/vqz/r/${kind}/${f.name}`;
			return [];
		}),
		deleteFj: vi.fn(async (_kind: number, _entry: unknown, _owner?: unknown) => [])
	};
	const home = calls as unknown as ProjectHome;
	const mounted = render(ParcelListEditor, { props: { home, edit } });
	return { edit, data: [edit.draft], calls, ...mounted };
}

const toasts = () => get(toastStore).map((t) => t.message);
const file = (name: string, type = 'image/png') => new File([new Uint8Array([1, 2, 3])], name, { type });
const choose = (input: Element, f: File) => {
	Object.defineProperty(input, 'files', { value: [f], configurable: true });
	return fireEvent.change(input);
};

describe('ParcelListEditor', () => {
	it('refuses to leave a right holder without a name, then shows the one clicked', async () => {
		toastStore.clear();
		const { data, getByRole, getAllByPlaceholderText } = editor();
		const name = getAllByPlaceholderText('请输入')[0] as HTMLInputElement;
		await fireEvent.input(name, { target: { value: '' } });
		expect(data[0].quanShuRen[0].name).toBe('');
		await fireEvent.click(getByRole('button', { name: '权属人2' }));
		expect(toasts()).toContain('请先填写当前权属人姓名');
		expect(name.value).toBe('');
		await fireEvent.input(name, { target: { value: '王五' } });
		await fireEvent.click(getByRole('button', { name: '权属人2' }));
		expect((getAllByPlaceholderText('请输入')[0] as HTMLInputElement).value).toBe('权属人2');
	});

	it('refuses a second proof of the same name and uploads the first for the holder shown', async () => {
		toastStore.clear();
		const { edit, calls, container } = editor();
		const data = [edit.draft];
		const input = container.querySelector('input[data-kind="2"]')!;
		await choose(input, file('a.jpg'));
		await waitFor(() => expect(calls.uploadFj).toHaveBeenCalledTimes(1));
		expect(calls.uploadFj.mock.calls[0][2]).toBe(data[0].quanShuRen[0]);
		await choose(input, file('a.jpg'));
		expect(toasts()).toContain('文件"a.jpg"已存在，请重新上传');
		expect(data[0].quanShuRen[0].lqz.lqzZmcl!.map((f) => f.name)).toEqual(['a.jpg']);
	});

	it('converts the area when its unit changes', async () => {
		const { data, getAllByLabelText } = editor();
		data[0].quanShuRen[0].lqz.lqzMj = '1.5';
		const unit = getAllByLabelText('面积单位')[0] as HTMLSelectElement;
		unit.value = '公顷';
		await fireEvent.change(unit);
		expect(data[0].quanShuRen[0].lqz).toMatchObject({ lqzMjUnit: '公顷', lqzMj: 0.1 });
	});

	it('shows an identity-card side stored as a data URL', () => {
		const row = parcel();
		row.quanShuRen[0].idCard = { backIdCard: 'data:image/png;base64,AAAA' };
		const { container } = editor(row);
		expect(container.querySelector('[data-testid="id-backIdCard"] img.id-picture')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
		expect(container.querySelector('[data-testid="id-frontIdCard"] img.id-picture')).toBeNull();
	});

	it('puts a complete agreement left in the dialog into the draft before the save, and keeps every change on the device', async () => {
		toastStore.clear();
		const row = parcel();
		row.quanShuRen[0].zjlx = '协议';
		const { edit, calls, getByRole, getByPlaceholderText } = editor(row);
		await fireEvent.click(getByRole('button', { name: '上传协议' }));
		const dialog = getByRole('dialog', { name: '上传协议' });
		await fireEvent.input(dialog.querySelector('input')!, { target: { value: '租赁协议' } });
		expect(getByPlaceholderText('请输入数字(最大100)')).toBeTruthy();
		// Without its dates and file it is not stored, and the user is told.
		edit.flush?.();
		await edit.work.settled();
		expect(edit.draft.quanShuRen[0].xy).toEqual([]);
		expect(toasts()).toContain('请选择起始日期');
		expect(calls.uploadFj).not.toHaveBeenCalled();

		const [start, end] = dialog.querySelectorAll('input[type="date"]');
		await fireEvent.input(start, { target: { value: '2026-01-01' } });
		await fireEvent.input(end, { target: { value: '2036-01-01' } });
		await choose(dialog.querySelector('input[data-kind="4"]')!, file('协议.pdf', 'application/pdf'));
		await waitFor(() => expect(dialog.textContent).toContain('协议.pdf'));
		edit.flush?.();
		await edit.work.settled();
		expect(edit.draft.quanShuRen[0].xy).toMatchObject([{ xyMc: '租赁协议', xyQsrq: '2026-01-01', xyZzrq: '2036-01-01', xyZmcl: [{ name: '协议.pdf' }] }]);
		expect(calls.uploadFj).toHaveBeenCalledTimes(1);
		await waitFor(() => expect(calls.keepDraft.mock.calls.length).toBeGreaterThan(1));
		expect(calls.keepDraft).toHaveBeenLastCalledWith(edit, expect.objectContaining({ quanShuRen: [expect.objectContaining({ xy: [expect.objectContaining({ xyMc: '租赁协议' })] }), expect.anything()] }));
	});

	it('leaves a stored agreement’s files in storage until the save, and deletes a file uploaded during the edit at once', async () => {
		const row = parcel();
		const storedFile = { name: '旧协议.pdf', url: 'http://store/vqz/righter_1/xyZmcl/旧协议.pdf' };
		row.quanShuRen[0].zjlx = '协议';
		row.quanShuRen[0].xy = [{ _id: 'protocol_1', xyMc: '旧协议', xyZmcl: [storedFile] }];
		const { edit, calls, getByRole, getAllByRole } = editor(row);
		await fireEvent.click(getByRole('button', { name: '删除协议' }));
		await edit.work.settled();
		expect(edit.draft.quanShuRen[0].xy).toEqual([]);
		expect(calls.deleteFj).not.toHaveBeenCalled();
		expect(edit.removedFiles.map((r) => [r.kind, r.entry.name])).toEqual([[4, '旧协议.pdf']]);

		const input = getAllByRole('button', { name: '附件管理' })[0];
		await fireEvent.click(input);
		await choose(document.querySelector('input[data-kind="5"]')!, file('新附件.png'));
		await waitFor(() => expect(edit.draft.quanShuRen[0].fj.map((f) => f.url)).toEqual(['http://store/vqz/r/5/新附件.png']));
		await fireEvent.click(getByRole('button', { name: '删除附件' }));
		await edit.work.settled();
		expect(edit.draft.quanShuRen[0].fj).toEqual([]);
		expect(calls.deleteFj).toHaveBeenCalledTimes(1);
		expect(calls.deleteFj.mock.calls[0]).toMatchObject([5, { name: '新附件.png' }, edit.draft.quanShuRen[0]]);
	});

	it('deletes its parcel through the home, which asks first when the parcel has a verdict', async () => {
		const { calls, getByRole } = editor();
		await fireEvent.click(getByRole('button', { name: '删除' }));
		expect(calls.deleteParcel).toHaveBeenCalledWith('parcel_1', { stay: true });
	});
});

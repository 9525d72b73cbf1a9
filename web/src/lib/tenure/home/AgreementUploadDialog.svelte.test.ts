import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fireEvent, render } from '@testing-library/svelte';
import { emptyFormState } from '../records';
import AgreementUploadDialog from './AgreementUploadDialog.svelte';

// The dialog fades in; jsdom has no Web Animations, so each one just ends.
beforeAll(() => {
	Element.prototype.animate ??= function () {
		const fade = { onfinish: null as null | (() => void), cancel() {} };
		setTimeout(() => fade.onfinish?.());
		return fade as unknown as Animation;
	};
});

describe("the forms' agreement dialog", () => {
	it.each([
		['the name', { inputXyMc: '' }, '请输入协议名称'],
		['the start date', { inputXyQsrq: '' }, '请选择起始日期'],
		['the end date', { inputXyZzrq: '' }, '请选择终止日期'],
		['a file', { inputXyZmcl: [] }, '请上传协议文件']
	])('adds no agreement without %s, and says which is missing', async (_, change, message) => {
		const form = Object.assign(emptyFormState({ uid: 'u1', nickname: '张三' }), {
			inputXyMc: '租赁协议',
			inputXyQsrq: '2026-01-01',
			inputXyZzrq: '2036-01-01',
			inputXyZmcl: [{ name: '协议.pdf', url: '', data: 'data:application/pdf;base64,AA==' }],
			...change
		});
		const reports: string[] = [];
		const onclose = vi.fn();
		const { getByRole } = render(AgreementUploadDialog, { props: { form, services: { report: (m: string) => reports.push(m) }, onpick: () => {}, onclose } });
		await fireEvent.click(getByRole('button', { name: '保存' }));
		expect([form.inputXy, reports, onclose.mock.calls.length]).toEqual([[], [message], 0]);

		Object.assign(form, { inputXyMc: '租赁协议', inputXyQsrq: '2026-01-01', inputXyZzrq: '2036-01-01', inputXyZmcl: [{ name: '协议.pdf', url: '' }] });
		await fireEvent.click(getByRole('button', { name: '保存' }));
		expect(form.inputXy.map((a) => a.inputXyMc)).toEqual(['租赁协议']);
		expect(onclose).toHaveBeenCalledTimes(1);
	});
});

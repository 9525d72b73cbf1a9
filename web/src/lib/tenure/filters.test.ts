import { describe, expect, it } from 'vitest';
import { filterAlphanumeric, filterNumeric, filterPercentage, filterPhone, formatFileSize, type ErrorMap } from './filters';

const inputEvent = (value: string) => {
	const input = document.createElement('input');
	input.value = value;
	return { event: { target: input } as unknown as Event, input };
};

type Filter = typeof filterNumeric;
type Case = [typed: string, text: string, message: string | null];

describe.each<[string, Filter, string, Case[]]>([
	['filterNumeric', filterNumeric, 'numericFields', [
		['12a.3.4', '12.34', '只能输入数字和小数点'],
		['1.2.3', '1.23', null],
		['007.5', '007.5', null],
		['', '', null]
	]],
	['filterAlphanumeric', filterAlphanumeric, 'alphanumericFields', [
		['AB-12 中', 'AB12', '只能输入字母和数字'],
		['x9', 'x9', null]
	]],
	['filterPercentage', filterPercentage, 'percentageFields', [
		['150', '100', '最大值为100'],
		['100.5', '100', '最大值为100'],
		['99.9', '99.9', null],
		['5%', '5', '只能输入数字，最大值为100'],
		['1.2.3', '1.23', null]
	]],
	['filterPhone', filterPhone, 'phoneFields', [
		['138000000001', '13800000000', '手机号最多11位'],
		['1a', '1', '请输入11位手机号'],
		['12800000000', '12800000000', '手机号格式不正确'],
		['23800000000', '23800000000', '手机号必须以1开头'],
		['13800000000', '13800000000', null],
		['138 0000 0000', '13800000000', '手机号只能输入数字'],
		['abc', '', '手机号只能输入数字']
	]]
])('%s', (_, filter, group, cases) => {
	it.each(cases)('%j gives %j with %j', (typed, text, message) => {
		const { event, input } = inputEvent(typed);
		const errors: ErrorMap = { [group]: { other: 'kept', field: 'stale' } };
		expect(filter(event, errors, 'field')).toBe(text);
		expect(input.value).toBe(text);
		expect(errors[group]).toEqual({ other: 'kept', field: message });
	});
});

describe('filter error groups', () => {
	it('creates the percentage and phone groups but not the numeric and alphanumeric ones', () => {
		const errors: ErrorMap = {};
		filterPercentage(inputEvent('150').event, errors, 'fzbl');
		filterPhone(inputEvent('1').event, errors, 'phone');
		filterNumeric(inputEvent('x').event, errors, 'mj');
		filterAlphanumeric(inputEvent('-').event, errors, 'qzh');
		expect(errors).toEqual({ percentageFields: { fzbl: '最大值为100' }, phoneFields: { phone: '请输入11位手机号' } });
		expect(filterNumeric(inputEvent('1x').event, null, 'mj')).toBe('1');
	});
});

describe('formatFileSize', () => {
	it.each([
		[0, '0 B'],
		[1023, '1023 B'],
		[1024, '1 K'],
		[1535, '1 K'],
		[1536, '2 K'],
		[1048575, '1024 K'],
		[1048576, '1 M'],
		[1024 ** 3 - 1, '1024 M'],
		[1024 ** 3, '1 G'],
		[5.4 * 1024 ** 3, '5 G']
	])('%d bytes is %s', (bytes, text) => {
		expect(formatFileSize(bytes)).toBe(text);
	});
});

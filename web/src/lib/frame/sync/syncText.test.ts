// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { indicatorLines, momentText } from './syncText';

const at = (month: number, day: number, h: number, m: number) => new Date(2025, month - 1, day, h, m).getTime();

describe('sync indicator words', () => {
	it.each<[Parameters<typeof indicatorLines>[0], string[]]>([
		[{ state: 'paused', unsent: 0, settledAt: null, notices: [] }, ['已同步']],
		[{ state: 'active', unsent: 0, settledAt: null, notices: [] }, ['正在同步']],
		[{ state: 'offline', unsent: 3, settledAt: null, notices: [] }, ['离线', '3 项修改未上传']],
		[{ state: 'error', unsent: 1, settledAt: at(3, 2, 9, 5), notices: [] }, ['同步出错', '1 项修改未上传', '冲突已处理 09:05']]
	])('%j', (status, lines) => {
		expect(indicatorLines(status, at(3, 2, 18, 0))).toEqual(lines);
	});

	it('names the day of a moment before today', () => {
		expect(momentText(at(3, 1, 23, 59), at(3, 2, 0, 1))).toBe('03-01 23:59');
	});
});

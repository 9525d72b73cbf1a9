// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { describeTenureChange, type NoticeSources } from './conflictNotices';

const sources: NoticeSources = {
	holderNames: async (parcelId) => (parcelId === 'parcel_1' ? ['王五', '赵六'] : []),
	holderName: async (righterId) => (righterId === 'righter_1' ? '王五' : null),
	projectName: async (projectId) => (projectId === 'project_1' ? '青山林场' : null)
};

describe('the notice of a replaced change', () => {
	it.each<[string, string, Record<string, unknown>, { field: string; mine: unknown; theirs: unknown }[], string, string[]]>([
		[
			'a parcel by its first holder and its project, the review state by name',
			'parcel',
			{ projectId: 'project_1' },
			[{ field: 'examineState', mine: 2, theirs: 3 }, { field: 'rejectReason', mine: '', theirs: '界址不清' }],
			'项目「青山林场」中地块「王五」',
			['审核状态：你的「二审通过」已被「二审未通过」取代', '未通过原因：你的「（空）」已被「界址不清」取代']
		],
		[
			'a right holder by name, a file list by its length',
			'righter',
			{ projectId: 'project_1', name: '王五' },
			[{ field: 'fj', mine: [{ name: 'a.pdf' }], theirs: [] }],
			'项目「青山林场」中权属人「王五」',
			['其他附件：你的「1 个文件」已被「（无）」取代']
		],
		[
			'a certificate by its holder, without a project found',
			'lqz',
			{ projectId: 'project_9', righterId: 'righter_1' },
			[{ field: 'qzh', mine: 'L-1', theirs: 'L-2' }],
			'权属人「王五」的林权证',
			['权证号：你的「L-1」已被「L-2」取代']
		]
	])('%s', async (_what, kind, record, fields, subject, lines) => {
		const parcelId = kind === 'parcel' ? 'parcel_1' : 'x';
		expect(await describeTenureChange({ kind, id: parcelId, record, fields, at: 0 }, sources)).toEqual({ subject, lines });
	});
});

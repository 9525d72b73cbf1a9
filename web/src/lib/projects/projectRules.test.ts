import { describe, expect, it } from 'vitest';
import {
	applyGeoPick,
	areaText,
	boundProject,
	buildUids,
	creatorText,
	heldElsewhere,
	involvesUser,
	leaderOptions,
	listProjects,
	projectHomeUrl,
	projectQrText,
	toAreaNodes,
	toStaffOptions,
	togglePicked,
	validateProject,
	type ProjectDoc,
	type StaffOption
} from './projectRules';

const ME = 7;

describe('who sees a project', () => {
	it.each<[string, ProjectDoc, boolean]>([
		['last saver', { uid: ME }, true],
		['project leader', { plUid: ME }, true],
		['technical leader', { tlUid: ME }, true],
		['approver', { dUid: [1, ME] }, true],
		['technician', { jUid: [ME] }, true],
		['reviewer', { sUid: [ME] }, true],
		['id stored as text', { sUid: [String(ME)] }, true],
		['only in uids (a creator after someone else edited it)', { uid: 2, uids: [ME, 2], plUid: 3 }, false],
		['nowhere', { uid: 1, plUid: 2, tlUid: 3, jUid: [4], sUid: [5], dUid: [6] }, false],
		['empty record', {}, false]
	])('%s', (_, project, seen) => {
		expect(involvesUser(project, ME)).toBe(seen);
	});

	it('a user without an id sees nothing, also projects without ids', () => {
		expect(involvesUser({ uid: undefined, plUid: '' }, undefined)).toBe(false);
		expect(involvesUser({ uid: '' }, '')).toBe(false);
	});
});

describe('list order', () => {
	it.each<[string, ProjectDoc[], string[]]>([
		[
			'newest update first',
			[
				{ _id: 'project_1_a', updatedAt: 100, uid: ME },
				{ _id: 'project_2_a', updatedAt: 300, uid: ME },
				{ _id: 'project_3_a', updatedAt: 200, uid: ME }
			],
			['project_2_a', 'project_3_a', 'project_1_a']
		],
		[
			'equal times keep ascending _id whatever the input order',
			[
				{ _id: 'project_5_b', updatedAt: 100, uid: ME },
				{ _id: 'project_5_a', updatedAt: 100, uid: ME },
				{ _id: 'project_9_z', updatedAt: 50, uid: ME }
			],
			['project_5_a', 'project_5_b', 'project_9_z']
		],
		[
			'projects of others are left out before sorting',
			[
				{ _id: 'project_1_a', updatedAt: 900, uid: 1, uids: [ME] },
				{ _id: 'project_2_a', updatedAt: 100, jUid: [ME] }
			],
			['project_2_a']
		]
	])('%s', (_, input, ids) => {
		expect(listProjects(input, ME).map((p) => p._id)).toEqual(ids);
	});
});

describe('uids', () => {
	it.each<[string, Parameters<typeof buildUids>, unknown[]]>([
		['saver, leaders, then reviewers, technicians, approvers', [1, 2, 3, [4], [5], [6]], [1, 2, 3, 4, 5, 6]],
		['saver without a role still comes first', [9, 2, 3, [4, 5], [6], [7]], [9, 2, 3, 4, 5, 6, 7]],
		['saver who leads the project is listed once', [2, 2, 3, [4], [5], [6]], [2, 3, 4, 5, 6]],
		['repeats across lists keep their first place', [1, 2, 3, [5, 4], [4, 2], [5, 6]], [1, 2, 3, 5, 4, 6]],
		['a number and its text are one person', [1, '1', 3, [], [], []], [1, 3]],
		['missing ids are left out', [null, undefined, 3, [], [], []], [3]]
	])('%s', (_, args, expected) => {
		expect(buildUids(...args)).toEqual(expected);
	});
});

describe('form validation order', () => {
	const complete: Parameters<typeof validateProject>[0] = {
		name: '项目',
		locationChosen: true,
		province: '云南省',
		city: '昆明市',
		plUid: 1,
		tlUid: 2,
		jUid: [3],
		sUid: [4],
		dUid: [5]
	};
	it.each<[string, Partial<Parameters<typeof validateProject>[0]>, string | null]>([
		['complete', {}, null],
		['everything missing stops at the name', { name: '', locationChosen: false, plUid: null, tlUid: null, jUid: [], sUid: [], dUid: [] }, '请输入项目名称'],
		['location not chosen though a province and city are set', { locationChosen: false }, '请选择项目位置'],
		['no city', { city: '' }, '请选择项目位置'],
		['no province, no leaders', { province: '', plUid: null, tlUid: null }, '请选择项目位置'],
		['no project leader', { plUid: null, tlUid: null }, '请选择项目负责人'],
		['no technical leader', { tlUid: null, jUid: [] }, '请选择技术负责人'],
		['both leaders but no technicians, whatever the rest', { jUid: [], sUid: [], dUid: [] }, '请选择技术服务人员'],
		['no reviewers', { sUid: [], dUid: [] }, '请选择审核员'],
		['no approvers', { dUid: [] }, '请选择审定员'],
		['leader id 0 counts as chosen', { plUid: 0 }, null],
		['a name of 50 characters', { name: '林'.repeat(50) }, null],
		['a name of 51 characters', { name: '林'.repeat(51) }, '项目名称不能超过50个字符']
	])('%s', (_, change, message) => {
		expect(validateProject({ ...complete, ...change })).toBe(message);
	});
});

describe('texts of a record from elsewhere', () => {
	it('cuts a long name, introduction and creator, and leaves the rest alone', () => {
		const huge = 'x'.repeat(10_000_000);
		const stored = { _id: 'p1', name: huge, remark: huge, createName: huge, province: '云南省', lngLat: [1, 2] } as ProjectDoc;
		const bounded = boundProject(stored);
		expect([bounded.name!.length, bounded.remark!.length, bounded.createName!.length]).toEqual([51, 5001, 201]);
		expect(bounded.name!.endsWith('…')).toBe(true);
		expect([bounded._id, bounded.province, bounded.lngLat]).toEqual(['p1', '云南省', [1, 2]]);
		expect(stored.name).toBe(huge);
	});

	it('gives a record within its bounds back as it is, also in the list', () => {
		const stored: ProjectDoc = { _id: 'p1', name: '林场', remark: '介绍', uid: ME };
		expect(boundProject(stored)).toBe(stored);
		expect(listProjects([stored, { ...stored, _id: 'p2', name: 'y'.repeat(60) }], ME).map((p) => p.name)).toEqual([
			'林场',
			'y'.repeat(50) + '…'
		]);
	});
});

describe('card texts', () => {
	it.each<[unknown, string]>([
		[0, '0h㎡'],
		[12.5, '12.5h㎡'],
		['3.2', '3.2h㎡'],
		['', '待整合'],
		[undefined, '待整合'],
		[null, '待整合']
	])('area %j shows %s', (area, text) => {
		expect(areaText(area as ProjectDoc['area'])).toBe(text);
	});

	const roster = [
		{ uid: 1, nickname: '林青山' },
		{ uid: 2, nickname: '张三' }
	];
	it.each<[string, ProjectDoc, typeof roster, boolean, string]>([
		['loading, with a stored name', { uid: 2, createName: '旧名' }, [], false, '旧名'],
		['loading, without one', { uid: 2 }, [], false, '加载中...'],
		['roster has the saver', { uid: 2, createName: '旧名' }, roster, true, '张三'],
		['saver id as text', { uid: '2', createName: '旧名' }, roster, true, '张三'],
		['saver not in the roster', { uid: 9, createName: '离职员工' }, roster, true, '离职员工'],
		['no saver id', { createName: '某人' }, roster, true, '某人'],
		['empty roster', { uid: 2, createName: '某人' }, [], true, '某人'],
		['nothing known', { uid: 9 }, roster, true, '未知创建者']
	])('%s', (_, project, list, loaded, text) => {
		expect(creatorText(project, list, loaded)).toBe(text);
	});
});

describe('records from the business API', () => {
	it('staff options drop disabled staff and carry label and value', () => {
		const options = toStaffOptions([
			{ uid: 1, nickname: '甲', status: 1 },
			{ uid: 2, nickname: '乙', status: -1 },
			{ uid: 3, nickname: '丙', status: 0 }
		]);
		expect(options.map((o) => [o.label, o.value])).toEqual([
			['甲', 1],
			['丙', 3]
		]);
		expect(toStaffOptions(undefined)).toEqual([]);
	});

	it('area nodes get label and value all the way down', () => {
		const [node] = toAreaNodes([{ id: 53, name: '云南省', code: '530000', child: [{ id: 5301, name: '昆明市', code: '530100' }] }]);
		expect([node.label, node.value, node.child[0].label, node.child[0].value, node.child[0].child]).toEqual([
			'云南省',
			'530000',
			'昆明市',
			'530100',
			[]
		]);
	});
});

describe('a confirmed map point', () => {
	const tree = toAreaNodes([
		{
			id: 53,
			name: '云南省',
			code: '530000',
			child: [{ id: 5301, name: '昆明市', code: '530100', child: [{ id: 530102, name: '五华区', code: '530102' }] }]
		}
	]);
	const at: [number, number] = [102.7, 25.04];

	it('fills the three levels in code order and the lists below them', () => {
		const pick = applyGeoPick(tree, at, {
			code: 1,
			data: [
				{ name: '五华区', code: '530102' },
				{ name: '云南省', code: '530000' },
				{ name: '昆明市', code: '530100' }
			]
		})!;
		expect([pick.province, pick.city, pick.county, pick.provinceId, pick.cityId, pick.countyId]).toEqual([
			'云南省',
			'昆明市',
			'五华区',
			'530000',
			'530100',
			'530102'
		]);
		expect(pick.lngLat).toEqual(at);
		expect(pick.cityList.map((n) => n.name)).toEqual(['昆明市']);
		expect(pick.countyList.map((n) => n.name)).toEqual(['五华区']);
		expect(pick.choices[2]).toEqual({ label: '五华区', value: '530102' });
	});

	it('without a county level leaves the county empty', () => {
		const pick = applyGeoPick(tree, at, { code: 1, data: [{ name: '云南省', code: '530000' }, { name: '昆明市', code: '530100' }] })!;
		expect([pick.county, pick.countyId, pick.choices[2]]).toEqual(['', '', null]);
	});

	it.each([[{ code: 0, data: [{ name: '云南省', code: '530000' }] }], [{ code: 1, data: [] }], [null]])(
		'changes nothing for %j',
		(geoData) => {
			expect(applyGeoPick(tree, at, geoData)).toBeNull();
		}
	);
});

describe('roles', () => {
	const staff: StaffOption[] = [1, 2, 3, 4, 5].map((uid) => ({ uid, nickname: `人${uid}`, label: `人${uid}`, value: uid }));

	it('leader selects leave out the other leader and everyone in the three lists', () => {
		expect(leaderOptions(staff, 2, [[3], [4], []]).map((o) => o.uid)).toEqual([1, 5]);
	});

	it('a picker box is disabled for a leader or a member of another list', () => {
		expect([1, 2, 3, 4, 5].map((uid) => heldElsewhere(uid, [1, null], [[3], []]))).toEqual([true, false, true, false, false]);
	});

	it('clicks add in click order and take out on a second click', () => {
		let list: StaffOption[] = [];
		for (const uid of [3, 1, 2, 1]) list = togglePicked(list, staff[uid - 1]);
		expect(list.map((o) => o.uid)).toEqual([3, 2]);
	});
});

describe('links', () => {
	it('opens a project by its encoded id and encodes the QR text', () => {
		expect(projectHomeUrl('project_1_a b&c')).toBe('/project/home?projectId=project_1_a+b%26c');
		expect(decodeURIComponent(projectQrText({ _id: 'project_1', name: '林场' }))).toBe('{"projectId":"project_1","name":"林场"}');
	});
});

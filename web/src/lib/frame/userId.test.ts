// @vitest-environment node
import '$lib/frame/db/testEnv';
import { describe, expect, it } from 'vitest';
import { computeMenuPermissions } from '$lib/accounts/menuPermissions';
import { guardRefusal } from '$lib/admin/roster';
import { ProjectStore } from '$lib/frame/db/ProjectStore';
import { testOptions, uniqueKind } from '$lib/frame/db/testKit';
import { editAccess } from '$lib/map/editAccess';
import { listProjects } from '$lib/projects/projectRules';
import { buildStaffs } from '$lib/tenure/home/projectHome';
import { isApprover, isLeader, mayReject } from '$lib/tenure/home/review';
import { parcelPermission } from '$lib/tenure/records';
import {
	namedIn,
	sameUser,
	settleParcelIds,
	settleProjectIds,
	settleRosterReply,
	settleUserRecord,
	userIdOf
} from './userId';

describe('the settled form of a user id', () => {
	it.each<[unknown, number | string | null]>([
		[7, 7],
		['7', 7],
		[' 7 ', 7],
		['-3', -3],
		['u-7', 'u-7'],
		['07', '07'],
		['1e3', '1e3'],
		['99999999999999999999', '99999999999999999999'],
		[0, 0],
		['', null],
		['  ', null],
		[null, null],
		[undefined, null],
		[Number.NaN, null],
		[{}, null],
		[[7], null]
	])('%j is %j', (value, id) => {
		expect(userIdOf(value)).toBe(id);
	});

	it.each<[unknown, unknown, boolean]>([
		[7, '7', true],
		['7', 7, true],
		[7, 7, true],
		['u-7', 'u-7', true],
		[7, 8, false],
		['07', 7, false],
		[null, null, false],
		['', '', false],
		[undefined, 7, false]
	])('sameUser(%j, %j) is %s', (a, b, same) => {
		expect(sameUser(a, b)).toBe(same);
		expect(sameUser(b, a)).toBe(same);
	});

	it('namedIn finds an id in a list in either form, and never in a non-list', () => {
		expect(namedIn([1, '2'], '1')).toBe(true);
		expect(namedIn([1, '2'], 2)).toBe(true);
		expect(namedIn([1, '2'], 3)).toBe(false);
		expect(namedIn('12', 1)).toBe(false);
		expect(namedIn([null, ''], null)).toBe(false);
	});

	it('settles the ids where records and replies enter the page, in place', () => {
		const reply = { code: 1, uid: '12', token: 't' };
		expect(settleUserRecord(reply)).toEqual({ code: 1, uid: 12, token: 't' });
		expect(settleRosterReply({ data: [{ uid: 1 }, { uid: '2' }, { uid: 'u-3' }, { nickname: 'x' }] })).toEqual({
			data: [{ uid: 1 }, { uid: 2 }, { uid: 'u-3' }, { nickname: 'x' }]
		});
		expect(settleProjectIds({ uid: '1', plUid: '2', tlUid: null, jUid: [3, '', '4'], sUid: 'x', uids: ['1', 2] })).toEqual({
			uid: 1,
			plUid: 2,
			tlUid: null,
			jUid: [3, 4],
			sUid: 'x',
			uids: [1, 2]
		});
		expect(settleParcelIds({ jUid: '3', polygon: { type: 'Feature', properties: { id: 'p', jUid: '3' }, geometry: null } })).toEqual({
			jUid: 3,
			polygon: { type: 'Feature', properties: { id: 'p', jUid: 3 }, geometry: null }
		});
	});
});

// The same project, parcel and roster written by clients that keep ids as
// numbers and by clients that keep them as text, seen by a user whose id
// arrives either way: every reader must give the same answer.
const forms = { number: (n: number) => n, text: (n: number) => String(n) } as const;
type Form = keyof typeof forms;
const cases: [Form, Form][] = [
	['number', 'number'],
	['number', 'text'],
	['text', 'number'],
	['text', 'text']
];

function projectWritten(form: Form) {
	const id = forms[form];
	// 1 creator and leader, 2 technical leader, 3 technician, 4 reviewer, 5 approver.
	return { _id: 'project_1', name: '青山', uid: id(1), plUid: id(1), tlUid: id(2), jUid: [id(3)], sUid: [id(4)], dUid: [id(5)], uids: [1, 2, 3, 4, 5].map((n) => id(n)) };
}

describe.each(cases)('records written with %s ids, the user id as %s', (written, asked) => {
	const me = forms[asked];
	const project = projectWritten(written);

	it('the project list shows the project to each of its people and to nobody else', () => {
		for (const uid of [1, 2, 3, 4, 5]) expect(listProjects([project], me(uid))).toHaveLength(1);
		expect(listProjects([project], me(6))).toHaveLength(0);
	});

	it("the project home gives each role its tools and its staff lists", () => {
		expect([1, 2, 3, 4, 5, 6].map((uid) => parcelPermission(project, me(uid) as string, forms[written](3)))).toEqual([4, 4, 3, 0, 1, 2]);
		expect([1, 2, 5].map((uid) => [isLeader(project, me(uid) as string), isApprover(project, me(uid) as string)])).toEqual([
			[true, false],
			[true, false],
			[false, true]
		]);
		expect(mayReject(project, me(4) as string)).toBe(true);
		const roster = [1, 2, 3, 4, 5].map((uid) => ({ uid: me(uid), nickname: `员工${uid}` }));
		const staffs = buildStaffs(project, roster);
		expect([staffs.pl?.nickname, staffs.tl?.nickname]).toEqual(['员工1', '员工2']);
		expect([staffs.jiShu, staffs.shenHe, staffs.sd].map((list) => list.map((m) => m.nickname))).toEqual([['员工3'], ['员工4'], ['员工5']]);
	});

	it("the map lets the parcel's technician and the leader change its outline", () => {
		const outline = { type: 'Feature', properties: { id: 'parcel_1', jUid: forms[written](3) }, geometry: null } as never;
		const access = (uid: number) =>
			editAccess({ polygons: () => [outline], selectedId: () => 'parcel_1', userId: () => me(uid), leaderId: () => project.plUid, current: () => null });
		expect([1, 3, 4].map((uid) => access(uid).permitted(outline))).toEqual([true, true, false]);
	});

	it('the stored project is found for the roster guard and the menu rights, and the own account is recognised', async () => {
		// The memory database is shared by name: each case removes its project at the end.
		const store = new ProjectStore(testOptions({ adapter: 'memory' }), 'onUse');
		const stored = (await store.open().insert({ ...project, _id: uniqueKind('project_') }))!;
		expect((await store.getProjectByUid(me(4))).map((p) => p.name)).toEqual(['青山']);
		expect(await store.getProjectByUid(me(6))).toEqual([]);
		// The page reads the project with its ids settled, whatever form they were written in.
		const [read] = await store.query();
		expect([read.plUid, read.jUid]).toEqual([1, [3]]);

		const loginState = () => JSON.stringify({ userInfo: { uid: forms[written](9) } });
		const sources = { loginState, projectsOf: (uid: unknown) => store.getProjectByUid(uid) };
		expect(await guardRefusal({ uid: me(4) }, '删除', sources)).toBe('该员工存在项目"\u2068青山\u2069"，无法删除');
		expect(await guardRefusal({ uid: me(9) }, '禁用', sources)).toBe('不能禁用自己的账号');
		expect(await guardRefusal({ uid: me(6) }, '删除', sources)).toBe('');

		const reply = { accessId: 7, uid: me(3), access: { power: {} } };
		// Named in the project, the user may open the project module to read it.
		expect((await computeMenuPermissions(reply, (uid) => store.getProjectByUid(uid)))['2']).toBe(1);
		expect((await computeMenuPermissions({ ...reply, uid: me(6) }, (uid) => store.getProjectByUid(uid)))['2']).toBe(0);
		await store.removeDoc({ _id: stored.id, _rev: stored.rev });
		store.open().stopSync();
	});
});

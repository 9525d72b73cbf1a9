// The parcel list and the map-mode list in Chromium over the real tenure
// stores, synced through the document-server stand-in between users who each
// have their own profile. Run: node --test tests/browser/parcelList.spec.mjs (from web/).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { listEvents, mount, STAFF, startListSite, until } from './listTestKit.mjs';

let site;
const users = {};

before(async () => {
	site = await startListSite();
	for (const [role, staff] of Object.entries(STAFF)) users[role] = await site.login(staff.phone);
});
after(async () => site?.close());

const unique = (name) => `project_${Date.now()}_${name}`;

function projectOf(id) {
	return {
		_id: id,
		name: '青山林场确权',
		plUid: users.leader.uid,
		tlUid: -1,
		sUid: [users.reviewer.uid],
		dUid: [users.approver.uid],
		jUid: [users.technician.uid]
	};
}
const staffs = () => ({ pl: { nickname: STAFF.leader.nickname }, tl: null, sd: [], jiShu: [{ nickname: STAFF.technician.nickname }, { nickname: '周八' }], shenHe: [] });

/** A page logged in as `role`, whose stores already hold the parcels in the given states, and their right holders. */
async function pageOf(role, ids, states) {
	const opened = await site.openPage(users[role]);
	await until(
		() =>
			opened.page.evaluate(
				async ({ ids, states }) => {
					const docs = await Promise.all(ids.map((id) => window.__harness.parcel(id)));
					const holders = await Promise.all(ids.map((id) => window.__harness.holderCount(id)));
					return docs.every((d, i) => d && d.examineState === states[i] && holders[i] > 0);
				},
				{ ids, states }
			),
		`${role} to receive the parcels in states ${states}`
	);
	return opened;
}

async function mountList(page, role, projectId, extra = {}) {
	await mount(page, { project: projectOf(projectId), user: { uid: users[role].uid, nickname: STAFF[role].nickname }, staffs: staffs(), ...extra });
	await page.locator('.panel').waitFor();
}

const row = (page, id) => page.locator(`.row[data-parcel-id="${id}"]`);
const shownIds = (page) => page.locator('.row[data-parcel-id]').evaluateAll((lis) => lis.map((li) => li.dataset.parcelId));
const serverParcel = async (id) => (await site.serverDocs('parcel', users.leader.token)).find((d) => d._id === id);

async function review(page, verdict, reason) {
	const dialog = page.getByRole('dialog', { name: '审核操作' });
	await dialog.waitFor();
	assert.ok(await dialog.getByText('请选择是否通过此操作').isVisible());
	if (verdict === 'pass') {
		await dialog.getByRole('button', { name: '通过' }).click();
	} else {
		await dialog.getByRole('button', { name: '驳回' }).click();
		await dialog.getByText('请输入驳回理由').waitFor();
		await dialog.getByPlaceholder('请输入理由').fill(reason);
		await dialog.getByRole('button', { name: '提交' }).click();
	}
	await dialog.waitFor({ state: 'detached' });
}

describe('parcel list and three-level review', () => {
	test('a parcel passes three reviews by three users; rejections keep their reason', async () => {
		const projectId = unique('review');
		const holder = (name) => [{ name, phone: '13900000001', lqz: { qzh: 'LQ-1', zzrq: '2040-01-01' } }];
		const seeded = [
			{ jsfwr: STAFF.technician.nickname, jUid: users.technician.uid, examineState: 0, holders: holder('张一') },
			{ jsfwr: STAFF.technician.nickname, jUid: users.technician.uid, examineState: 1, holders: holder('张二') },
			{ jsfwr: '周八', jUid: 'u-other', examineState: 2, holders: holder('张三') },
			{ jsfwr: STAFF.technician.nickname, jUid: users.technician.uid, examineState: 4, holders: holder('张四') }
		];
		const leader = await site.openPage(users.leader);
		const ids = await leader.page.evaluate(({ projectId, seeded }) => window.__harness.seed(projectId, seeded), { projectId, seeded });
		const [first, second, third, done] = ids;

		// 一级审核 by the project leader: no "驳回" for leaders; the passed row leaves the list.
		await mountList(leader.page, 'leader', projectId);
		assert.deepEqual(await shownIds(leader.page), ids);
		await row(leader.page, first).getByRole('button', { name: /张一/ }).click();
		await row(leader.page, first).getByRole('button', { name: '一级审核' }).click();
		const dialog = leader.page.getByRole('dialog', { name: '审核操作' });
		await dialog.waitFor();
		assert.equal(await dialog.getByRole('button', { name: '驳回' }).count(), 0);
		await review(leader.page, 'pass');
		await row(leader.page, first).waitFor({ state: 'detached' });
		await until(async () => (await serverParcel(first))?.examineState === 1, 'the first review on the server');

		// 二级审核 by a reviewer: a pass, and a rejection with its reason shown in the row.
		const reviewer = await pageOf('reviewer', [first, second], [1, 1]);
		await mountList(reviewer.page, 'reviewer', projectId);
		assert.equal(await row(reviewer.page, first).getByRole('button', { name: '一级审核' }).count(), 0);
		await row(reviewer.page, first).getByRole('button', { name: /张一/ }).click();
		await row(reviewer.page, first).getByRole('button', { name: '二级审核' }).click();
		await review(reviewer.page, 'pass');
		await row(reviewer.page, first).waitFor({ state: 'detached' });
		await row(reviewer.page, second).getByRole('button', { name: /张二/ }).click();
		await row(reviewer.page, second).getByRole('button', { name: '二级审核' }).click();
		await review(reviewer.page, 'reject', '四至与图斑不符');
		const rejected = row(reviewer.page, second);
		await rejected.getByText('二审未通过').waitFor();
		assert.equal(await rejected.locator('.reason').textContent(), '四至与图斑不符');
		assert.equal(await rejected.locator('.badge').evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(235, 100, 71)');
		await until(async () => (await serverParcel(first))?.examineState === 2, 'the second review on the server');
		assert.deepEqual(
			await until(async () => {
				const doc = await serverParcel(second);
				return doc?.examineState === 3 && doc;
			}, 'the rejection on the server').then((d) => [d.examineState, d.rejectReason]),
			[3, '四至与图斑不符']
		);

		// 三级审核 by an approver, who sees only the parcels awaiting it.
		const approver = await pageOf('approver', [first, second, third, done], [2, 3, 2, 4]);
		await mountList(approver.page, 'approver', projectId);
		assert.deepEqual(new Set(await shownIds(approver.page)), new Set([first, third]));
		assert.equal(await approver.page.locator('.read, .detail').count(), 0, 'approvers get no read view');
		// Without a tick there is nothing to review.
		await approver.page.getByRole('button', { name: '三级审核' }).click();
		await approver.page.locator('.toast', { hasText: '请选择要审核的宗地' }).waitFor();
		// The filter: another technician hides the first parcel and its tick.
		await row(approver.page, first).getByRole('checkbox').check();
		await approver.page.getByLabel('技术服务人员').selectOption('周八');
		assert.deepEqual(await shownIds(approver.page), [third]);
		await approver.page.getByLabel('技术服务人员').selectOption('技术服务人员');
		assert.deepEqual(new Set(await shownIds(approver.page)), new Set([first, third]));
		assert.equal(await row(approver.page, first).getByRole('checkbox').isChecked(), false);

		// "全选" ticks every shown row, and off unticks them all.
		const ticks = () => approver.page.locator('.row[data-parcel-id] input[type="checkbox"]').evaluateAll((boxes) => boxes.map((b) => b.checked));
		await approver.page.getByLabel('全选').check();
		assert.deepEqual(await ticks(), [true, true]);
		await approver.page.getByLabel('全选').uncheck();
		assert.deepEqual(await ticks(), [false, false]);

		// Clicking a row opens its card, which follows the pointer while pressed; its 三级审核 needs the tick.
		await row(approver.page, first).getByRole('button', { name: /张一/ }).click();
		const card = approver.page.getByRole('dialog', { name: '宗地卡片' });
		await card.waitFor();
		await card.getByText('二审通过').waitFor();
		const before = await card.boundingBox();
		await approver.page.mouse.move(before.x + 40, before.y + 60);
		await approver.page.mouse.down();
		await approver.page.mouse.move(before.x - 60, before.y + 100, { steps: 5 });
		await approver.page.mouse.up();
		const moved = await card.boundingBox();
		assert.deepEqual([Math.round(moved.x - before.x), Math.round(moved.y - before.y)], [-100, 40]);
		await row(approver.page, first).getByRole('checkbox').check();
		await card.getByRole('button', { name: '三级审核' }).click();
		await review(approver.page, 'pass');
		await row(approver.page, first).waitFor({ state: 'detached' });
		await card.waitFor({ state: 'detached' });
		await row(approver.page, third).getByRole('checkbox').check();
		await approver.page.locator('header').getByRole('button', { name: '三级审核' }).click();
		await review(approver.page, 'reject', '权属人信息缺失');
		// A rejected parcel stays listed with its new state.
		await row(approver.page, third).locator('.badge[style*="252, 151, 61"], .badge').first().waitFor();
		await until(async () => {
			const [a, c] = [await serverParcel(first), await serverParcel(third)];
			return a?.examineState === 4 && c?.examineState === 5 && c.rejectReason === '权属人信息缺失';
		}, 'the third reviews on the server');
		assert.deepEqual(await shownIds(approver.page), [third]);
		assert.equal(await row(approver.page, third).locator('.badge').evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(252, 151, 61)');

		for (const p of [leader, reviewer, approver]) assert.deepEqual(p.errors, []);
		await Promise.all([leader.close(), reviewer.close(), approver.close()]);
	});

	test('deleting a parcel asks first, then removes its documents from the server', async () => {
		const projectId = unique('delete');
		const technician = await site.openPage(users.technician);
		const [keep, gone] = await technician.page.evaluate(
			({ projectId, uid }) =>
				window.__harness.seed(projectId, [
					{ jUid: uid, jsfwr: '李四', holders: [{ name: '留下' }] },
					{
						jUid: uid,
						jsfwr: '李四',
						holders: [
							{ name: '甲', lqz: { qzh: 'LQ-9' } },
							{ name: '乙', zjlx: '不动产权证', bdc: { bdcdydm: 'B-1' } },
							{ name: '丙', zjlx: '协议', protocols: [{ xyMc: '租赁一' }, { name: '租赁二' }] }
						]
					}
				]),
			{ projectId, uid: users.technician.uid }
		);
		const ofParcel = async (kind, parcelId) => (await site.serverDocs(kind, users.technician.token)).filter((d) => d.parcelId === parcelId || d._id === parcelId);
		const kinds = ['parcel', 'righter', 'lqz', 'bdcqz', 'protocol'];
		const counts = async (parcelId) => Promise.all(kinds.map(async (k) => (await ofParcel(k, parcelId)).length));
		await until(async () => (await counts(gone)).join() === '1,3,1,1,2', 'the seeded parcel on the server');

		await mountList(technician.page, 'technician', projectId);
		const target = row(technician.page, gone);
		await target.getByRole('button', { name: /甲/ }).click();
		await target.getByRole('button', { name: '删除' }).click();
		const dialog = technician.page.getByRole('dialog', { name: '删除操作' });
		await dialog.getByText('确认删除权属信息？').waitFor();
		await dialog.getByRole('button', { name: '取消' }).click();
		await dialog.waitFor({ state: 'detached' });
		assert.equal((await counts(gone)).join(), '1,3,1,1,2', 'nothing is deleted before the confirmation');

		await target.getByRole('button', { name: '删除' }).click();
		await dialog.getByRole('button', { name: '确认' }).click();
		await target.waitFor({ state: 'detached' });
		await until(async () => (await counts(gone)).join() === '0,0,0,0,0', 'the parcel and its documents gone from the server');
		assert.equal((await counts(keep)).join(), '1,1,0,0,0', 'the other parcel stays');
		assert.equal(await technician.page.evaluate(() => window.__list.selected), -1, 'nothing is selected');
		assert.deepEqual(await listEvents(technician.page, 'deleteItem'), [{ type: 'deleteItem', detail: gone }]);
		assert.deepEqual(technician.errors, []);
		await technician.close();
	});

	test('a line of the map-mode list selects its parcel in the list', async () => {
		const projectId = unique('mapmode');
		const other = await site.openPage(users.reviewer);
		const ids = await other.page.evaluate(
			({ projectId }) =>
				window.__harness.seed(projectId, [
					{ jsfwr: '李四', symj: '3.00', examineState: 4, holders: [{ name: '赵一', phone: '13911111111', lqz: { zzrq: '2041-02-03' } }] },
					{ jsfwr: '周八', symj: '1.50', examineState: 1, holders: [{ name: '赵二', zjlx: '协议', protocols: [{ xyMc: '承包', xyZzrq: '2035-05-05' }] }] }
				]),
			{ projectId }
		);
		await mountList(other.page, 'reviewer', projectId, { mode: 1 });
		const lines = other.page.locator('button.line');
		await lines.first().waitFor();
		assert.deepEqual(
			await lines.evaluateAll((ls) => ls.map((l) => [...l.querySelectorAll(':scope > span')].map((s) => s.textContent.trim()).slice(0, 8))),
			[
				['1', '赵一', '13911111111', '3.00 亩', '林权证', '李四', '2041-02-03', '三审通过'],
				['2', '赵二', '', '1.50 亩', '协议', '周八', '2035-05-05', '一审通过']
			]
		);
		await lines.nth(1).click();
		await other.page.locator('.panel[data-mode="0"]').waitFor();
		assert.deepEqual((await listEvents(other.page, 'selectListItem')).map((e) => e.detail), [1]);
		await row(other.page, ids[1]).locator('.detail').waitFor();
		assert.equal(await row(other.page, ids[1]).getByRole('button', { name: /赵二/ }).getAttribute('aria-expanded'), 'true');
		assert.equal(await row(other.page, ids[0]).locator('.detail').count(), 0);
		assert.deepEqual(other.errors, []);
		await other.close();
	});

	test('the list editor opens under its row, stays while the row scrolls away, and its save returns a rejected parcel to 待审核 after a warning', async () => {
		const projectId = unique('edit');
		const technician = await site.openPage(users.technician, { viewport: { width: 900, height: 500 } });
		const seeded = Array.from({ length: 40 }, (_, i) => ({
			jUid: users.technician.uid,
			jsfwr: '李四',
			examineState: i === 0 ? 3 : 2,
			rejectReason: i === 0 ? '缺少证明材料' : '',
			holders: [{ name: `户主${i + 1}` }]
		}));
		const ids = await technician.page.evaluate(({ projectId, seeded }) => window.__harness.seed(projectId, seeded), { projectId, seeded });
		await mountList(technician.page, 'technician', projectId);
		const drawn = await technician.page.locator('.row[data-parcel-id]').count();
		assert.ok(drawn > 0 && drawn < 40, `${drawn} of 40 rows drawn`);

		// Only new or rejected rows of one's own offer the pencil.
		await row(technician.page, ids[1]).getByRole('button', { name: /户主2/ }).click();
		assert.equal(await row(technician.page, ids[1]).getByRole('button', { name: '编辑' }).count(), 0);
		const first = row(technician.page, ids[0]);
		await first.getByRole('button', { name: /户主1/ }).click();
		await first.locator('.reason', { hasText: '缺少证明材料' }).waitFor();
		await first.getByRole('button', { name: '编辑' }).click();
		await until(() => technician.page.evaluate((id) => window.__list.editing() === id, ids[0]), 'the editor to open');
		assert.equal(await first.locator('.detail .reason').count(), 0, 'the editor replaces the read view');
		await first.locator('[data-testid="parcel-list-editor"] input[placeholder="请输入"]').first().fill('户主1（补正）');

		// Far down the list the edited row is still drawn, its editor open.
		await technician.page.locator('.scroller').evaluate((s) => (s.scrollTop = s.scrollHeight));
		await row(technician.page, ids[39]).waitFor();
		assert.equal(await first.count(), 1);
		assert.equal(await technician.page.evaluate(() => window.__list.editing()), ids[0]);

		// Saving changed content sets the verdict back, after the user was warned.
		const closing = technician.page.evaluate(() => window.__list.closeEditMode());
		const warning = technician.page.getByRole('dialog', { name: '审核结论将退回' });
		await warning.getByText('当前为“二审未通过”').waitFor();
		await warning.getByRole('button', { name: '保存并退回待审核' }).click();
		assert.equal(await closing, true);
		assert.equal(await technician.page.evaluate(() => window.__list.editing()), null);
		await until(async () => (await serverParcel(ids[0]))?.examineState === 0, 'the list-edit save on the server');
		assert.equal((await serverParcel(ids[0])).rejectReason, '缺少证明材料');
		assert.deepEqual(technician.errors, []);
		await technician.close();
	});
});

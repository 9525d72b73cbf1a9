// @vitest-environment node
import '$lib/frame/db/testEnv';
import http from 'node:http';
import { describe, expect, it, vi } from 'vitest';
import type { StoredDoc, WriteReply } from '$lib/frame/db/DocumentDB';
import { deleteProjectCascade, deletionMessage, serverCascade, type CascadeStore } from './deleteProject';
import { saveFailureText } from './saveFailure';

const project = { _id: 'project_1_a', _rev: '1-a' } as StoredDoc;
const ok = (id: string): WriteReply => ({ ok: true, id, rev: '2-x' });

function store(kind: string, ids: string[], failing: string[] = []): CascadeStore & { removed: string[] } {
	const removed: string[] = [];
	return {
		kind,
		removed,
		findByProjectId: async () => ids.map((_id) => ({ _id, _rev: '1-a', projectId: project._id }) as StoredDoc),
		removeDoc: async (doc) => {
			if (failing.includes(doc._id)) return undefined;
			removed.push(doc._id);
			return ok(doc._id);
		}
	};
}

describe('deleting a project with its records', () => {
	it('removes every record locally and on the server before the project', async () => {
		const order: string[] = [];
		const stores = [store('parcel', ['parcel_1']), store('righter', ['righter_1', 'righter_2']), store('lqz', [])];
		const remote = vi.fn(async (kind: string, _projectId: string) => (order.push('server:' + kind), 0));
		const projects = { removeDoc: vi.fn(async () => (order.push('project'), ok(project._id))) };
		const outcome = await deleteProjectCascade(project, projects, stores, remote);
		expect(outcome).toEqual({ projectRemoved: true, failures: 0 });
		expect(stores.map((s) => s.removed)).toEqual([['parcel_1'], ['righter_1', 'righter_2'], []]);
		expect(order.at(-1)).toBe('project');
		expect(remote.mock.calls.map(([kind, id]) => `${kind}:${id}`)).toEqual(['parcel:project_1_a', 'righter:project_1_a', 'lqz:project_1_a']);
		expect(deletionMessage(outcome)).toEqual({ ok: true, text: '删除成功' });
	});

	it.each([
		['a local record that will not go', [store('parcel', ['parcel_1', 'parcel_2'], ['parcel_2'])], async () => 0, 1],
		['a store that cannot be searched', [{ ...store('parcel', []), findByProjectId: () => Promise.reject(new Error('db')) }], async () => 0, 1],
		['an unreachable server', [store('parcel', []), store('righter', [])], () => Promise.reject(new Error('offline')), 2],
		['records the server refused', [store('parcel', [])], async () => 3, 3]
	])('keeps the project and reports %s', async (_, stores, remote, failures) => {
		const projects = { removeDoc: vi.fn(async () => ok(project._id)) };
		const outcome = await deleteProjectCascade(project, projects, stores as CascadeStore[], remote, () => undefined);
		expect(outcome).toEqual({ projectRemoved: false, failures });
		expect(projects.removeDoc).not.toHaveBeenCalled();
		const message = deletionMessage(outcome);
		expect(message.ok).toBe(false);
		expect(message.text).not.toContain('删除成功');
		expect(message.text).toContain(String(failures));
	});

	it('does not count a record whose deletion or new revision the replication brought in meanwhile', async () => {
		// parcel_1 was deleted on the server and that came down; parcel_2 came
		// down in a new revision, which the second try removes.
		let local: StoredDoc[] = ['parcel_1', 'parcel_2', 'parcel_3'].map((_id) => ({ _id, _rev: '1-a', projectId: project._id }) as StoredDoc);
		const parcels: CascadeStore = {
			kind: 'parcel',
			findByProjectId: async () => local,
			removeDoc: async (doc) => {
				if (doc._id !== 'parcel_3' && doc._rev === '1-a') {
					local = local.filter((d) => d._id === 'parcel_3').concat([{ ...doc, _id: 'parcel_2', _rev: '2-b' }]);
					return undefined;
				}
				local = local.filter((d) => d._id !== doc._id);
				return ok(doc._id);
			}
		};
		const outcome = await deleteProjectCascade(project, { removeDoc: async () => ok(project._id) }, [parcels], async () => 0);
		expect(outcome).toEqual({ projectRemoved: true, failures: 0 });
		expect(local).toEqual([]);
	});

	it('reports a project record the store would not delete', async () => {
		const outcome = await deleteProjectCascade(project, { removeDoc: async () => undefined }, [], async () => 0);
		expect(deletionMessage(outcome)).toEqual({ ok: false, text: '删除失败：项目未能删除，请稍后重试' });
	});
});

describe('the server side of the cascade', () => {
	// A document server of one database: _find by projectId and _bulk_docs deletions.
	async function fakeServer(docs: Record<string, { _rev: string; projectId: string }>, refuse: string[] = []) {
		const seen: { url: string; auth?: string; body: any }[] = [];
		const server = http.createServer((req, res) => {
			let text = '';
			req.on('data', (c) => (text += c));
			req.on('end', () => {
				const body = JSON.parse(text || '{}');
				seen.push({ url: req.url!, auth: req.headers.authorization, body });
				let reply: unknown;
				if (req.url!.endsWith('/_find')) {
					const found = Object.entries(docs)
						.filter(([, d]) => d.projectId === body.selector.projectId)
						.slice(0, body.limit)
						.map(([_id, d]) => ({ _id, _rev: d._rev }));
					reply = { docs: found };
				} else {
					reply = body.docs.map((d: { _id: string }) => {
						if (refuse.includes(d._id)) return { id: d._id, error: 'conflict' };
						delete docs[d._id];
						return { ok: true, id: d._id, rev: '2-z' };
					});
				}
				res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(reply));
			});
		});
		await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
		const origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
		return { origin, seen, docs, close: () => new Promise((r) => server.close(r)) };
	}

	it('deletes the project records it finds, with the token, and counts refusals', async () => {
		const server = await fakeServer(
			{ parcel_1: { _rev: '1-a', projectId: 'p1' }, parcel_2: { _rev: '3-b', projectId: 'p1' }, parcel_3: { _rev: '1-c', projectId: 'p2' } },
			['parcel_2']
		);
		try {
			const failures = await serverCascade(server.origin, () => 'tok')('parcel', 'p1');
			expect(failures).toBe(1);
			expect(Object.keys(server.docs)).toEqual(['parcel_2', 'parcel_3']);
			expect(server.seen.map((r) => [r.url, r.auth])).toEqual([
				['/vqz_parcel/_find', 'tok'],
				['/vqz_parcel/_bulk_docs', 'tok']
			]);
			expect(server.seen[1].body.docs).toContainEqual({ _id: 'parcel_2', _rev: '3-b', _deleted: true });
		} finally {
			await server.close();
		}
	});

	it('fails without a token instead of reporting nothing found', async () => {
		await expect(serverCascade('http://127.0.0.1:9', () => null)('parcel', 'p1')).rejects.toThrow();
	});
});

describe('why a save failed', () => {
	it.each([
		['a new project', true, { _rev: '1-a' }, '保存失败：项目未能写入本地数据库，请重试'],
		['an edit of a project changed elsewhere', false, { _rev: '2-b' }, '保存失败：该项目已在别处修改，请返回列表后重新编辑'],
		['an edit of a deleted project', false, null, '保存失败：该项目已被删除'],
		['an edit that failed for another reason', false, { _rev: '1-a' }, '保存失败：项目未能写入本地数据库，请重试']
	])('%s', async (_, adding, stored, text) => {
		const read = async () => {
			if (!stored) throw new Error('missing');
			return stored;
		};
		expect(await saveFailureText(adding, { _id: 'project_1', _rev: '1-a' }, read)).toBe(text);
	});
});

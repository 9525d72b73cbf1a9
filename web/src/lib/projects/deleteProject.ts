// Deleting a project with every tenure record that points at it. The records
// go first and the project only when none is left behind, so a deletion that
// stops half-way leaves the project listed and the user can run it again.
//
// The local stores only know what this device has synced so far, so the
// records are looked up and deleted on the document server as well; the
// replication then brings those deletions down.
import { APP_NAME, type StoredDoc, type WriteReply } from '$lib/frame/db/DocumentDB';
import { tokenFetch, storedToken, type TokenSource } from '$lib/frame/db/sync';
import { settings } from '$lib/frame/settings';
import { MENU_PROJECTS } from '$lib/frame/shell/menuRights';
import { checkMenuWrite } from '$lib/frame/shell/menuRightsGate';

export interface CascadeStore {
	readonly kind: string;
	findByProjectId(id: string): Promise<StoredDoc[]>;
	removeDoc(doc: StoredDoc): Promise<WriteReply | undefined>;
}

export interface ProjectRemover {
	removeDoc(doc: StoredDoc): Promise<WriteReply | undefined>;
}

/** Deletes a kind's records of a project on the document server; gives how many failed. */
export type RemoteCascade = (kind: string, projectId: string) => Promise<number>;

export interface DeleteOutcome {
	/** The project record itself is gone. */
	projectRemoved: boolean;
	/** Records that could not be deleted (or stores that could not be searched). */
	failures: number;
}

type Fetch = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

const FIND_LIMIT = 1000;

/** The document server's side of the cascade: find by `projectId`, then delete in one bulk write per page. */
export function serverCascade(
	origin: string = settings.documentDbOrigin,
	getToken: TokenSource = storedToken,
	baseFetch?: Fetch
): RemoteCascade {
	const send = tokenFetch(getToken, baseFetch);
	const base = origin.endsWith('/') ? origin : origin + '/';
	const post = async (url: string, body: unknown) => {
		const response = await send(url, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify(body)
		});
		if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
		return response.json();
	};
	return async (kind, projectId) => {
		checkMenuWrite(MENU_PROJECTS, 'del');
		const db = base + APP_NAME + kind;
		let failures = 0;
		// Deleted documents leave the index, so each round starts from the top
		// again; a round that deletes nothing ends the loop.
		for (;;) {
			const found = await post(db + '/_find', {
				selector: { projectId },
				fields: ['_id', '_rev'],
				limit: FIND_LIMIT
			});
			const docs: { _id: string; _rev: string }[] = found?.docs ?? [];
			if (docs.length === 0) return failures;
			const results: { ok?: boolean; error?: string }[] = await post(db + '/_bulk_docs', {
				docs: docs.map(({ _id, _rev }) => ({ _id, _rev, _deleted: true }))
			});
			const failed = results.filter((result) => !result.ok).length;
			failures += failed;
			if (failed === docs.length || docs.length < FIND_LIMIT) return failures;
		}
	};
}

const removeAll = async (store: CascadeStore, docs: StoredDoc[]) => {
	const replies = await Promise.all(docs.map((doc) => store.removeDoc(doc).catch(() => undefined)));
	return docs.filter((_, i) => !replies[i]?.ok);
};

/**
 * Removes the project's records from this device. The server side runs at the
 * same time, and the replication may bring a record's deletion (or another
 * revision) in between reading and removing it; so a removal that failed is
 * looked at again and only a record still here after a second try counts.
 */
async function removeLocal(store: CascadeStore, projectId: string): Promise<number> {
	const failed = await removeAll(store, await store.findByProjectId(projectId));
	if (failed.length === 0) return 0;
	const ids = new Set(failed.map((doc) => doc._id));
	const still = (await store.findByProjectId(projectId)).filter((doc) => ids.has(doc._id));
	return (await removeAll(store, still)).length;
}

/**
 * Deletes the project's records from every store, locally and on the server,
 * waiting for all of it, then the project when nothing failed.
 */
export async function deleteProjectCascade(
	project: StoredDoc,
	projects: ProjectRemover,
	stores: readonly CascadeStore[],
	remote: RemoteCascade,
	log: (...args: unknown[]) => void = console.error
): Promise<DeleteOutcome> {
	// Before anything is deleted: the project goes last, and its records must not go without it.
	checkMenuWrite(MENU_PROJECTS, 'del');
	const projectId = project._id;
	const counts = await Promise.all(
		stores.map(async (store) => {
			const [local, server] = await Promise.all([
				removeLocal(store, projectId).catch((error) => {
					log('删除本地记录失败:', store.kind, error);
					return 1;
				}),
				remote(store.kind, projectId).catch((error) => {
					log('删除服务器记录失败:', store.kind, error);
					return 1;
				})
			]);
			return local + server;
		})
	);
	const failures = counts.reduce((sum, n) => sum + n, 0);
	if (failures > 0) return { projectRemoved: false, failures };
	const reply = await projects.removeDoc(project);
	return { projectRemoved: !!reply?.ok, failures };
}

/** The message a finished deletion shows, and whether it counts as success. */
export function deletionMessage(outcome: DeleteOutcome): { ok: boolean; text: string } {
	if (outcome.projectRemoved) return { ok: true, text: '删除成功' };
	if (outcome.failures > 0) return { ok: false, text: `删除未完成：${outcome.failures} 处项目记录未能删除，项目已保留，请稍后重试` };
	return { ok: false, text: '删除失败：项目未能删除，请稍后重试' };
}

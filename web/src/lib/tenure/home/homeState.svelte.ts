// The project home's state, in one place: the rows, the selected parcel, the
// parcel under edit with its outline, the panel's mode and the form, and the
// questions put to the user. The page, the ownership panel, its lists, the
// editors and the map all read and change it here; nothing is relayed from
// one component to the next.
//
// Every edit is bound to a parcel id. The rows are replaced, never changed in
// place: an edit works on a copy of its row (its draft) and keeps the row as
// it was stored when the edit began (its base), and a save merges the draft's
// changes onto the latest stored documents (`parcelSave.ts`).
//
// Beside this class: the edits themselves (`edits.svelte.ts`), which parcel
// each stored document belongs to (`documentOwners.ts`), the rows after
// parcels were read again (`parcelRows.ts`), the edit form's parcel as a row
// (`formDraft.svelte.ts`), how a parcel is named and written out for the user
// (`parcelText.ts`) and the messages (`homeMessages.ts`); following the stores
// is in `liveChanges.ts` and the review in `review.ts`. The jobs that write
// take what they need from the home (`homeWork.ts`): storing a new parcel
// (`newParcel.ts`), the edit form's save (`formSave.ts`), the holders' file
// uploads and deletions (`documentFiles.ts`) and a parcel's deletion from the
// stores (`parcelDeletion.ts`).
import { copyData, sameData } from '$lib/frame/sameData';
import { nextTask } from '$lib/frame/tasks';
import type { FileKind } from '../documents';
import { EditDrafts, type DraftStorage } from '../editDrafts';
import { deleteRemovedFiles, holderStoredFiles } from '../listFiles';
import { takeOutline as applyOutlineToRow } from '../editing/listEditor';
import type { FileOutcome } from '../formFiles';
import { loadParcelRow, loadProjectRows, type TenureStores } from '../load';
import {
	must,
	removeHolderDocuments,
	saveParcelDraft,
	stateName,
	WriteConflict,
	type ParcelConflict,
	type SaveQuestions,
	type SaveResult
} from '../parcelSave';
import {
	emptyFormState,
	fillFormFromRow,
	KIND_BDC,
	KIND_LQZ,
	KIND_XY,
	newRighterView,
	righterFieldsFromView,
	type ParcelFormState,
	type ParcelView,
	type ProjectRoles,
	type RighterView,
	type SignedInUser
} from '../records';
import type { TenureServices } from '../services';
import { followChanges, STORE_KINDS, type ChangedIds, type StoreKind } from './liveChanges';
import { mergeRows, outlineForParcel, unchangedRows } from './projectHome';
import { reviewStep, writeReviewStep, type Verdict } from './review';
import { DocumentOwners } from './documentOwners';
import { FormEdit, ListEdit } from './edits.svelte';
import { formDraft } from './formDraft.svelte';
import { saveFormEdit } from './formSave';
import { deleteFiles, uploadFiles, type FileEntry as Entry } from './documentFiles';
import { removeParcel } from './parcelDeletion';
import { createParcel, saveNewParcelForm, storeAsNewParcel, type Creations } from './newParcel';
import { reportFiles, type HomeWork } from './homeWork';
import { MSG_CHANGED_ELSEWHERE, MSG_DELETE_FAILED, MSG_KEEP_ONE, MSG_NAME_FIRST, MSG_OUTLINE_ELSEWHERE, MSG_SAVE_FAILED } from './homeMessages';
import { draftText, parcelName, timeText } from './parcelText';
import { placeFreshRows } from './parcelRows';

export { FormEdit, ListEdit } from './edits.svelte';
export * from './homeMessages';
export { WriteFailure } from '../parcelSave';

type Project = ProjectRoles & Record<string, unknown>;

/** What the project home does to its map. */
export interface MapLink {
	/** Selects a parcel on the map (-1: none). */
	select(parcelId: string | -1, noGeometry: boolean): void;
	/** A parcel was deleted: its outline and marker go. */
	dropParcel(parcelId: string): void;
	/** A parcel was added by this user. */
	addParcel(parcelId: string): void;
	/**
	 * Rows changed (by this page or elsewhere): the outlines and labels follow.
	 * `reordered` when parcels were added or removed, which renumbers those after them.
	 */
	rowsChanged?(parcelIds: readonly string[], reordered: boolean): void;
}

/** A question put to the user; the page shows it and calls `answer`. */
export type Prompt =
	| { kind: 'conflicts'; title: string; conflicts: readonly ParcelConflict[]; answer(taken: ('mine' | 'theirs')[] | null): void }
	| { kind: 'confirm'; title: string; message: string; ok: string; cancel: string; danger?: boolean; answer(ok: boolean): void }
	| { kind: 'gone'; title: string; message: string; content: string; answer(action: 'new' | 'close'): void };

export interface HomeOptions {
	projectId: string;
	user: SignedInUser;
	stores: TenureStores;
	services: TenureServices;
	/** Reads the project record (its roles decide `parcelPermission`). */
	loadProject(projectId: string): Promise<ProjectRoles | null>;
	/** Where list edits are kept while open (none: not kept). */
	draftStorage?: DraftStorage | null;
	/** The panel's mode changed (the map ignores clicks in mode 3). */
	modeChanged?(mode: number): void;
	/** Shows (a text) or hides (null) that the page waits for work it cannot be used during. */
	waiting?(text: string | null): void;
}

export class ProjectHome {
	rows = $state.raw<ParcelView[]>([]);
	projectInfo = $state.raw<Project | null>(null);
	selectedId = $state<string | null>(null);
	/** The shown right holder of the selected parcel. */
	righterIndex = $state(0);
	/** 0 list, 1 map list, 2 new-parcel form, 3 detail, 4 edit form. */
	mode = $state(0);
	previousMode = $state(0);
	form = $state() as ParcelFormState;
	listEdit = $state.raw<ListEdit | null>(null);
	formEdit = $state.raw<FormEdit | null>(null);
	/** The question shown to the user, if any. */
	prompt = $state.raw<Prompt | null>(null);
	/** The map the page shows; set by the page. */
	map: MapLink | null = null;

	private readonly positions = $derived(new Map(this.rows.map((row, i) => [row.parcelId, i])));
	readonly selectedIndex = $derived(this.selectedId === null ? -1 : (this.positions.get(this.selectedId) ?? -1));
	readonly selectedRow = $derived(this.selectedIndex < 0 ? null : (this.rows[this.selectedIndex] ?? null));
	/** The parcel whose outline the project map edits: the one in the list editor. */
	readonly editedParcelId = $derived(this.listEdit?.parcelId ?? null);

	readonly drafts: EditDrafts;
	private readonly stores: TenureStores;
	private readonly services: TenureServices;
	private readonly prompts: (() => void)[] = [];
	/** Parcels this page is writing or deleting now: their changes are its own, not news from elsewhere. */
	private readonly ownWork = new Set<string>();
	/** What the jobs beside this class (new parcels, the forms' saves, deleting) take from it. */
	private readonly work: HomeWork;

	constructor(private readonly options: HomeOptions) {
		this.stores = options.stores;
		this.services = options.services;
		this.form = emptyFormState(options.user);
		this.drafts = new EditDrafts(options.draftStorage ?? null, options.projectId);
		const home = this;
		this.work = {
			projectId: options.projectId,
			user: options.user,
			stores: options.stores,
			services: options.services,
			get projectInfo() {
				return home.projectInfo;
			},
			get rows() {
				return home.rows;
			},
			refreshParcels: (parcelIds) => home.refreshParcels(parcelIds),
			rowOf: (parcelId) => home.rowOf(parcelId)
		};
	}

	get projectId(): string {
		return this.options.projectId;
	}

	get user(): SignedInUser {
		return this.options.user;
	}

	rowOf(parcelId: string | null): ParcelView | null {
		if (parcelId === null) return null;
		const at = this.positions.get(parcelId);
		return at === undefined ? null : (this.rows[at] ?? null);
	}

	indexOf(parcelId: string): number {
		return this.positions.get(parcelId) ?? -1;
	}

	/** What the lists show for a row: the draft while it is under edit in the list. */
	shownRow(row: ParcelView): ParcelView {
		return this.listEdit?.parcelId === row.parcelId ? this.listEdit.draft : row;
	}

	get shownRighter(): RighterView | null {
		if (this.mode === 4 && this.formEdit) return this.formEdit.holders[this.righterIndex] ?? null;
		return this.selectedRow?.quanShuRen[this.righterIndex] ?? null;
	}

	// ---- questions

	/** Puts a question to the user; one at a time, in order. */
	private ask<T>(make: (answer: (value: T) => void) => Prompt): Promise<T> {
		return new Promise<T>((resolve) => {
			const show = () => {
				this.prompt = make((value) => {
					this.prompt = null;
					resolve(value);
					this.prompts.shift()?.();
				});
			};
			if (this.prompt) this.prompts.push(show);
			else show();
		});
	}

	confirm(title: string, message: string, ok = '确定', cancel = '取消', danger = false): Promise<boolean> {
		return this.ask<boolean>((answer) => ({ kind: 'confirm', title, message, ok, cancel, danger, answer }));
	}

	private questions(parcel: ParcelView): SaveQuestions {
		const name = parcelName(parcel, this.indexOf(parcel.parcelId));
		return {
			chooseConflicts: (conflicts) =>
				this.ask((answer) => ({ kind: 'conflicts', title: `${name}在其他设备上也被修改`, conflicts, answer })),
			confirmVerdictReset: (state) =>
				this.confirm(
					'审核结论将退回',
					`${name}当前为“${stateName(state)}”。保存对地块内容的修改后，审核状态将退回“待审核”，需要重新审核。是否保存？`,
					'保存并退回待审核',
					'取消'
				)
		};
	}

	// ---- loading and following the stores

	setRows(rows: ParcelView[]): void {
		this.rows = rows;
		void this.documentOwners.build();
	}

	/** Reads the project and all its rows again. */
	async getProjectData(firstLoad = true): Promise<boolean> {
		return this.guarded('加载失败，请重试', async () => {
			const project = (await this.options.loadProject(this.projectId)) as Project | null;
			if (project) this.projectInfo = project;
			this.setRows(await loadProjectRows(this.stores, this.projectId, { project: this.projectInfo, uid: this.user.uid, firstLoad }));
		});
	}

	/**
	 * Keeps the rows in step with the stores: each change, made here or
	 * arriving by live sync, rebuilds the rows of the parcels it touches.
	 * `since` holds the stores' change sequences from before the rows were
	 * read. Returns the function that stops following.
	 */
	follow(stores: Record<StoreKind, import('$lib/frame/db/RecordStore').RecordStore>, since?: readonly unknown[] | null, ready?: () => void): () => void {
		return followChanges(stores, (changed) => this.applyChanges(changed), { since, ready });
	}

	/** The parcel of each stored document the rows name. */
	private readonly documentOwners = new DocumentOwners(() => this.rows);

	private async owners(): Promise<Map<string, string>> {
		const owners = await this.documentOwners.owners();
		for (const edit of [this.listEdit, this.formEdit]) if (edit) for (const [id] of edit.created) owners.set(id, edit.parcelId);
		return owners;
	}

	/** Beyond this many parcels touched at once, all rows are read again (in slices) instead. */
	static readonly RELOAD_ALL = 400;

	async applyChanges(changed: ChangedIds): Promise<void> {
		const parcels = new Set(changed.parcels);
		const unknown: [StoreKind, string][] = [];
		const owners = STORE_KINDS.some((kind) => kind !== 'parcels' && changed[kind].size) ? await this.owners() : new Map<string, string>();
		for (const kind of STORE_KINDS) {
			if (kind === 'parcels') continue;
			for (const id of changed[kind]) {
				const parcelId = owners.get(id);
				if (parcelId) parcels.add(parcelId);
				else unknown.push([kind, id]);
			}
		}
		if (parcels.size + unknown.length > ProjectHome.RELOAD_ALL) return this.reloadAll();
		// Documents new to the rows tell their parcel themselves.
		for (const [kind, id] of unknown) {
			const doc = await this.stores[kind].singleDoc(id).catch(() => null);
			if (doc && doc.projectId === this.projectId && typeof doc.parcelId === 'string') parcels.add(doc.parcelId);
		}
		if (parcels.size) await this.refreshParcels([...parcels]);
	}

	/** Rebuilds the rows of the given parcels from the stores; a parcel no longer stored leaves the list. */
	async refreshParcels(parcelIds: readonly string[]): Promise<void> {
		const fresh = new Map<string, ParcelView | null>();
		for (const id of parcelIds) {
			const at = this.indexOf(id);
			const row = await loadParcelRow(this.stores, this.projectId, id, {
				project: this.projectInfo,
				uid: this.user.uid,
				firstLoad: true,
				index: at >= 0 ? this.rows[at].index : this.rows.length + 1
			});
			fresh.set(id, row);
		}
		const placed = placeFreshRows(this.rows, (id) => this.indexOf(id), fresh);
		if (!placed) return;
		for (const { id, row, old } of placed.changed) this.noticeEdited(id, row, old);
		this.documentOwners.rebuilt(placed.rows, fresh);
		this.rows = placed.rows;
		if (this.selectedId !== null && !this.rowOf(this.selectedId) && this.listEdit?.parcelId !== this.selectedId) this.selectedId = null;
		this.map?.rowsChanged?.(placed.changed.map(({ id }) => id), placed.reordered);
	}

	/** All rows read again, after a change too large to follow parcel by parcel. */
	async reloadAll(): Promise<void> {
		const fresh = await loadProjectRows(this.stores, this.projectId, { project: this.projectInfo, uid: this.user.uid, firstLoad: true });
		const before = new Map(this.rows.map((row) => [row.parcelId, row]));
		const unchanged = await unchangedRows(fresh, before);
		await nextTask();
		const { rows } = mergeRows(this.rows, fresh, null, unchanged);
		const changedIds = rows.filter((row, i) => unchanged[i] !== true).map((row) => row.parcelId);
		for (const id of before.keys()) if (!fresh.some((row) => row.parcelId === id)) changedIds.push(id);
		for (const id of [this.listEdit?.parcelId, this.formEdit?.parcelId]) if (id) this.noticeEdited(id, rows.find((r) => r.parcelId === id) ?? null, before.get(id) ?? null);
		this.setRows(rows);
		if (this.selectedId !== null && !this.rowOf(this.selectedId) && this.listEdit?.parcelId !== this.selectedId) this.selectedId = null;
		this.map?.rowsChanged?.(changedIds, true);
	}

	/** The parcel under edit changed or went elsewhere: the user is told, and what they typed stays. */
	private noticeEdited(parcelId: string, row: ParcelView | null, old: ParcelView | null): void {
		const list = this.listEdit?.parcelId === parcelId ? this.listEdit : null;
		const form = this.formEdit?.parcelId === parcelId ? this.formEdit : null;
		if ((!list && !form) || this.ownWork.has(parcelId)) return;
		if (!row) {
			if (list && !list.gone) {
				list.gone = true;
				void this.parcelGone(list.draft, 'list');
			} else if (form) void this.parcelGone(this.formDraft(form), 'form');
			return;
		}
		if (list && !list.toldChanged && old && !sameData(stored(old), stored(row))) {
			list.toldChanged = true;
			this.services.report(MSG_CHANGED_ELSEWHERE);
		}
	}

	// ---- selection and modes

	/** Selects a parcel (null: none); the map follows unless the choice was made on it. */
	select(parcelId: string | null, { fromMap = false } = {}): void {
		const changed = parcelId !== this.selectedId;
		this.selectedId = parcelId;
		if (changed) this.righterIndex = 0;
		if (fromMap) return;
		const row = this.rowOf(parcelId);
		this.map?.select(row ? row.parcelId : -1, !!row && !hasGeometry(row.polygon));
	}

	setMode(mode: number): void {
		this.previousMode = this.mode;
		this.mode = mode;
		this.options.modeChanged?.(mode);
	}

	/**
	 * Switches the panel's mode. Leaving the list closes its edit, which saves
	 * it; when that save does not finish, the mode stays. Entering the edit
	 * form fills it from the selected parcel.
	 */
	async switchMode(next: number): Promise<boolean> {
		if (this.mode === 0 && next !== 0 && !(await this.endListEdit())) return false;
		if (next === 4) {
			const row = this.selectedRow;
			if (!row) return false;
			this.beginFormEdit(row);
		} else {
			this.formEdit = null;
			if (next === 1) this.righterIndex = 0;
			this.form = emptyFormState(this.user);
		}
		this.setMode(next);
		return true;
	}

	/**
	 * A row's head: an open list edit is closed (and saved) first, then the row
	 * opens, or closes when it was the open one. A choice made while the save
	 * ran (a parcel added, one picked on the map) is not undone by it.
	 */
	async toggleRow(parcelId: string): Promise<boolean> {
		const chosen = this.selectedId;
		if (!(await this.endListEdit())) return false;
		if (this.selectedId !== chosen) return false;
		this.select(chosen === parcelId ? null : parcelId);
		return true;
	}

	/** A parcel chosen on the map: an open list edit of another parcel is closed (and saved) first. */
	async selectFromMap(parcelId: string): Promise<boolean> {
		if (!this.rowOf(parcelId)) return false;
		if (this.listEdit && this.listEdit.parcelId !== parcelId && !(await this.endListEdit())) return false;
		this.select(parcelId, { fromMap: true });
		return true;
	}

	// ---- the list editor

	/**
	 * Opens the list editor on a parcel, closing (and saving) an edit of
	 * another one first. A draft kept on this device from an edit that never
	 * finished is offered back.
	 */
	async openListEdit(parcelId: string, { restore: restoreAsked = false } = {}): Promise<boolean> {
		if (this.listEdit?.parcelId === parcelId) return true;
		if (this.listEdit && !(await this.endListEdit())) return false;
		const row = this.rowOf(parcelId);
		if (!row) return false;
		let edit = new ListEdit(parcelId, row);
		const kept = this.drafts.get(parcelId);
		if (kept && !sameData(kept.draft, kept.base)) {
			const restore = restoreAsked || (await this.confirm(
				'恢复未保存的编辑',
				`${parcelName(row, this.indexOf(parcelId))}有上次未保存的编辑（${timeText(kept.savedAt)}），是否恢复？`,
				'恢复',
				'丢弃'
			));
			if (restore) edit = new ListEdit(parcelId, kept.base, kept.draft);
			else this.drafts.remove(parcelId);
		}
		if (this.selectedId !== parcelId) this.select(parcelId);
		this.listEdit = edit;
		return true;
	}

	/**
	 * Offers back the list edits of this project that a crash or a kill left
	 * unsaved on this device: each is opened again, or dropped, as the user
	 * chooses; one whose parcel is gone meanwhile can be stored as a new parcel.
	 */
	async offerDrafts(): Promise<void> {
		for (const kept of this.drafts.all()) {
			if (sameData(kept.draft, kept.base)) {
				this.drafts.remove(kept.parcelId);
				continue;
			}
			const row = this.rowOf(kept.parcelId);
			if (!row) {
				await this.parcelGone(kept.draft, 'draft');
				this.drafts.remove(kept.parcelId);
				continue;
			}
			const restore = await this.confirm(
				'恢复未保存的编辑',
				`${parcelName(row, this.indexOf(kept.parcelId))}有上次未保存的编辑（${timeText(kept.savedAt)}），是否恢复？`,
				'恢复',
				'丢弃'
			);
			if (!restore) {
				this.drafts.remove(kept.parcelId);
				continue;
			}
			if (this.mode !== 0 && !(await this.switchMode(0))) return;
			await this.openListEdit(kept.parcelId, { restore: true });
			// One edit is open at a time; the others are offered when their parcels' editors open.
			return;
		}
	}

	/** Keeps the open list edit on this device, so a crash loses nothing typed. */
	keepDraft(edit: ListEdit | null = this.listEdit, draft: ParcelView | null = null): void {
		if (!edit) return;
		draft ??= $state.snapshot(edit.draft) as ParcelView;
		if (sameData(draft, edit.base)) this.drafts.remove(edit.parcelId);
		else this.drafts.keep(edit.parcelId, edit.base, draft);
	}

	/**
	 * Closes the list editor, saving its parcel by merging. Resolves false when
	 * the edit stays open: the user chose to keep editing, or the save did not
	 * finish and the user chose to go on with it.
	 */
	async endListEdit(): Promise<boolean> {
		const edit = this.listEdit;
		if (!edit) return true;
		// Closed again while its save runs (the row's head, then the add button): that save is awaited, not made twice.
		if (this.ending?.edit === edit) return this.ending.done;
		const done = this.finishListEdit(edit).finally(() => {
			if (this.ending?.edit === edit) this.ending = null;
		});
		this.ending = { edit, done };
		return done;
	}

	private ending: { edit: ListEdit; done: Promise<boolean> } | null = null;

	private async finishListEdit(edit: ListEdit): Promise<boolean> {
		edit.flush?.();
		if (edit.work.size) {
			this.options.waiting?.('正在上传文件…');
			await edit.work.settled();
			this.options.waiting?.(null);
		}
		if (this.listEdit !== edit) return true;
		let result: SaveResult;
		try {
			result = await this.mergeSave(edit, edit.draft, 'list');
		} catch (error) {
			this.keepDraft(edit);
			return this.saveFailed(edit, error);
		}
		if (this.listEdit !== edit) return true;
		if (result.outcome === 'cancelled') return false;
		if (result.outcome === 'gone') {
			edit.gone = true;
			return this.parcelGone(edit.draft, 'list');
		}
		const dropped = await this.removeDroppedHolders(edit);
		this.closeListEdit(edit);
		if (result.restored.length) this.services.report(`权属人${result.restored.map((n) => `“${n}”`).join('、')}已在其他设备上删除，已按您的编辑重新保存`);
		if (result.outcome === 'saved' || dropped) await this.refreshParcels([edit.parcelId]);
		await deleteRemovedFiles(this, this.services, edit.removedFiles, this.rowOf(edit.parcelId));
		return true;
	}

	/** Removes the edit's dropped holders from the stores, their documents first; resolves whether it removed any. */
	private async removeDroppedHolders(edit: ListEdit): Promise<boolean> {
		if (!edit.dropped.length) return false;
		const { lqz, bdcqz, protocols, righters } = this.stores;
		this.ownWork.add(edit.parcelId);
		try {
			for (const id of edit.dropped.splice(0)) {
				await this.guarded(MSG_SAVE_FAILED, async () => {
					await removeHolderDocuments([lqz, bdcqz, protocols], id);
					await must(righters.removeDoc(await righters.singleDoc(id)), '权属人');
				});
			}
		} finally {
			this.ownWork.delete(edit.parcelId);
		}
		return true;
	}

	/** Saves an edit's draft by merging it onto the stores; its own writes are not news from elsewhere meanwhile. */
	private async mergeSave(edit: ListEdit | FormEdit, draft: ParcelView, agreementKeys: 'list' | 'form'): Promise<SaveResult> {
		this.ownWork.add(edit.parcelId);
		try {
			const context = { stores: this.stores, projectId: this.projectId, agreementKeys, questions: this.questions(edit.base), created: edit.created };
			return await saveParcelDraft(context, edit.base, draft);
		} finally {
			this.ownWork.delete(edit.parcelId);
		}
	}

	private closeListEdit(edit: ListEdit): void {
		this.drafts.remove(edit.parcelId);
		if (this.listEdit === edit) this.listEdit = null;
	}

	/** A save that could not finish: the user is told, and chooses to go on editing or to close and keep the draft here. */
	private async saveFailed(edit: ListEdit, error: unknown): Promise<boolean> {
		// A write the store refused (a revision changed under every try, or a failure the store only logs) is shown, never only logged.
		this.services.log.error(`${MSG_SAVE_FAILED}: ${error instanceof Error ? error.message : String(error)}`);
		this.services.report(MSG_SAVE_FAILED);
		const close = await this.confirm(
			'保存未完成',
			'保存未能完成。编辑内容已保留在本机，可继续编辑后再保存，或关闭编辑，下次打开该地块时恢复。',
			'关闭编辑',
			'继续编辑'
		);
		if (!close) return false;
		if (this.listEdit === edit) this.listEdit = null;
		return true;
	}

	/** The map's outline for the parcel in the list editor. */
	takeOutline(feature: unknown): void {
		const edit = this.listEdit;
		const outline = outlineForParcel(feature, edit?.parcelId ?? null, edit?.draft.jUid);
		if (!edit || outline === undefined) {
			console.warn(MSG_OUTLINE_ELSEWHERE);
			return;
		}
		applyOutlineToRow(edit.draft, edit.righter, outline);
	}

	/** The holders of the list edit: added in the draft, stored with its save. */
	addListHolder(): boolean {
		const edit = this.listEdit;
		if (!edit) return false;
		if (!edit.righter?.name) {
			this.services.report(MSG_NAME_FIRST);
			return false;
		}
		edit.draft.quanShuRen.push(newRighterView(edit.draft.quanShuRen.length + 1));
		edit.shown = edit.draft.quanShuRen.length - 1;
		return true;
	}

	removeListHolder(index: number): boolean {
		const edit = this.listEdit;
		if (!edit) return false;
		if (edit.draft.quanShuRen.length <= 1) {
			this.services.report(MSG_KEEP_ONE);
			return false;
		}
		const [removed] = edit.draft.quanShuRen.splice(index, 1);
		// Its files go once the save that drops it has been written.
		if (removed) edit.removedFiles.push(...holderStoredFiles(removed));
		const id = removed?.righterId;
		if (id && edit.created.has(id) && !edit.base.quanShuRen.some((h) => h.righterId === id)) edit.dropped.push(id);
		edit.shown = index === 0 ? 0 : Math.min(index - 1, edit.draft.quanShuRen.length - 1);
		return true;
	}

	/**
	 * The parcel under edit was deleted elsewhere. What the user typed is kept:
	 * it can be stored as a new parcel, or shown to be copied out. Resolves
	 * whether the edit is over.
	 */
	private async parcelGone(draft: ParcelView, via: 'list' | 'form' | 'draft'): Promise<boolean> {
		const snapshot = copyData($state.snapshot(draft) as ParcelView);
		const action = await this.ask<'new' | 'close'>((answer) => ({
			kind: 'gone',
			title: '地块已被删除',
			message: '该地块已在其他设备上被删除。您的编辑内容仍保留，可另存为新地块，或复制下方内容另行保存。',
			content: draftText(snapshot),
			answer
		}));
		if (action === 'new') {
			const created = await this.guarded(MSG_SAVE_FAILED, async () => {
				const row = await storeAsNewParcel(this.work, snapshot);
				this.map?.addParcel(row.parcelId);
			});
			if (!created) return false;
		}
		if (via === 'list' && this.listEdit?.parcelId === draft.parcelId) this.closeListEdit(this.listEdit);
		if (via === 'form' && this.formEdit?.parcelId === draft.parcelId) {
			this.formEdit = null;
			this.form = emptyFormState(this.user);
			this.setMode(this.previousMode === 4 ? 1 : this.previousMode);
		}
		if (this.selectedId === draft.parcelId) this.selectedId = null;
		return true;
	}

	// ---- adding a parcel

	private nameMissing(): boolean {
		const shown = this.listEdit?.righter ?? this.shownRighter;
		if (shown && !shown.name) {
			this.services.report(MSG_NAME_FIRST);
			return true;
		}
		return false;
	}

	/** The header's add button: a stored parcel with one right holder, opened in the list editor. */
	async addParcel(): Promise<boolean> {
		if (this.nameMissing()) return false;
		if (!(await this.endListEdit())) return false;
		if (this.mode !== 0 && !(await this.switchMode(0))) return false;
		this.righterIndex = 0;
		this.form = emptyFormState(this.user);
		let row: ParcelView | null = null;
		const added = await this.guarded(MSG_SAVE_FAILED, async () => {
			row = (await this.createParcel()).row;
		});
		if (!added || !row) return false;
		const parcelId = (row as ParcelView).parcelId;
		this.map?.addParcel(parcelId);
		await this.openListEdit(parcelId);
		return true;
	}

	/**
	 * Parcels a new-parcel form has stored in part (a write or an upload
	 * failed), by form: saving the same form again goes on with that parcel
	 * instead of storing a second one.
	 */
	private readonly creations: Creations = new WeakMap();

	private createParcel(): Promise<{ row: ParcelView; outcome: FileOutcome }> {
		return createParcel(this.work, this.form, this.creations);
	}

	/** The new-parcel form's save: a parcel of its own, or the rest of the one an earlier save of this form began. */
	private saveNewParcelForm(): Promise<FileOutcome> {
		return saveNewParcelForm(this.work, this.form, this.creations, (edit, holder) => this.saveFormEdit(edit, holder));
	}

	// ---- the forms' saves

	/** 0 new-parcel form, 1 edit form. The list editor saves when it closes (`endListEdit`). */
	async saveItem(path: 0 | 1): Promise<boolean> {
		let outcome: FileOutcome | null = null;
		const saved = await this.guarded(MSG_SAVE_FAILED, async () => {
			if (path === 0) outcome = await this.saveNewParcelForm();
			else {
				const edit = this.formEdit;
				const holder = this.shownRighter;
				if (!edit || !holder) throw new Error('未选择地块');
				outcome = await this.saveFormEdit(edit, holder);
			}
		});
		// A failed write, a save the user called off, or a file that could not
		// be written or deleted, keeps the form as it is, pending files
		// included: saving it again goes on from there.
		const files = outcome as FileOutcome | null;
		if (!saved || !files || files.failedUploads.length > 0 || files.failedDeletes.length > 0) return false;
		if (path === 0) this.creations.delete(this.form);
		this.formEdit = null;
		await this.switchMode(this.previousMode);
		return true;
	}

	private beginFormEdit(row: ParcelView): void {
		const edit = new FormEdit(row.parcelId, row);
		this.formEdit = edit;
		const holder = edit.holders[this.righterIndex] ?? edit.holders[0];
		if (holder) fillFormFromRow(this.form, row, holder);
		edit.filled = copyData($state.snapshot(this.form) as ParcelFormState);
	}

	/** The edit form's tabs: another holder is shown, and the form is filled from it (what was typed for the one before is dropped). */
	toggleQsr(righterIndex: number): void {
		this.righterIndex = righterIndex;
		const edit = this.formEdit;
		const holder = edit?.holders[righterIndex] ?? this.selectedRow?.quanShuRen[righterIndex];
		const row = edit?.base ?? this.selectedRow;
		if (!row || !holder) return;
		fillFormFromRow(this.form, row, holder);
		if (edit) edit.filled = copyData($state.snapshot(this.form) as ParcelFormState);
	}

	private saveFormEdit(edit: FormEdit, holder: RighterView): Promise<FileOutcome | null> {
		return saveFormEdit(this.work, this.form, edit, holder, {
			mergeSave: (draft) => this.mergeSave(edit, draft, 'form'),
			parcelGone: (draft) => this.parcelGone(draft, 'form')
		});
	}

	/** The edit form's parcel as the form stands, for the questions when it is gone. */
	private formDraft(edit: FormEdit): ParcelView {
		const holder = edit.holders[this.righterIndex] ?? edit.holders[0];
		return holder ? formDraft(edit.base, holder, this.form) : edit.base;
	}

	// ---- right holders

	addQsr(): boolean {
		if (this.mode === 0 && this.listEdit) return this.addListHolder();
		const edit = this.formEdit;
		const row = this.selectedRow;
		if (!row || this.nameMissing()) return false;
		if (!edit) return false;
		edit.holders.push(newRighterView(edit.holders.length + 1));
		this.toggleQsr(edit.holders.length - 1);
		return true;
	}

	/**
	 * Deletes a right holder. In the list editor it leaves the draft and the
	 * save deletes it; in the edit form it is deleted at once, after a
	 * warning when the parcel has a verdict, which it then loses.
	 */
	async deleteQsr(index: number): Promise<boolean> {
		if (this.mode === 0 && this.listEdit) return this.removeListHolder(index);
		const edit = this.formEdit;
		if (!edit) return false;
		if (edit.holders.length <= 1) {
			this.services.report(MSG_KEEP_ONE);
			return false;
		}
		const righter = edit.holders[index];
		if (!righter) return false;
		if (righter.righterId) {
			const righterId = righter.righterId;
			const state = await this.storedState(edit.parcelId);
			if (state === null) return false;
			if (state !== 0 && !(await this.confirm('审核结论将退回', `删除权属人后，该地块的审核状态将由“${stateName(state)}”退回“待审核”。是否删除？`, '删除', '取消', true)))
				return false;
			const removed = await this.guarded(MSG_DELETE_FAILED, async () => {
				const { lqz, bdcqz, protocols, righters } = this.stores;
				if (righter.zjlx === KIND_LQZ || righter.zjlx === KIND_BDC) {
					const store = righter.zjlx === KIND_LQZ ? lqz : bdcqz;
					const [first] = await store.findByRighterId(righterId);
					if (first) await must(store.removeDoc(first), '证书');
				} else if (righter.zjlx === KIND_XY) {
					await removeHolderDocuments([protocols], righterId);
				}
				await must(righters.removeDoc(await righters.singleDoc(righterId)), '权属人');
				if (state !== 0) await this.setVerdictBack(edit.parcelId);
			});
			// Still stored: it stays in the row, as it will after the next load.
			if (!removed) return false;
			await this.refreshParcels([edit.parcelId]);
			const fresh = this.rowOf(edit.parcelId);
			if (fresh) edit.base = fresh;
		}
		edit.holders.splice(index, 1);
		this.toggleQsr(index === 0 ? 0 : index - 1);
		return true;
	}

	/** The parcel's stored review state, read now; null (and the user told) when it cannot be read. */
	private async storedState(parcelId: string): Promise<number | null> {
		try {
			const doc = await this.stores.parcels.singleDoc(parcelId);
			return typeof doc.examineState === 'number' ? doc.examineState : Number(doc.examineState) || 0;
		} catch (error) {
			this.services.log.error(`读取地块失败: ${String(error)}`);
			this.services.report('读取地块失败，请重试');
			return null;
		}
	}

	private async setVerdictBack(parcelId: string): Promise<void> {
		for (let round = 0; round < 3; round++) {
			const doc = await this.stores.parcels.singleDoc(parcelId);
			if (doc.examineState === 0) return;
			doc.examineState = 0;
			if (await this.stores.parcels.editDoc(doc)) return;
		}
		throw new WriteConflict('parcels');
	}

	/**
	 * The list editor uploads a file as soon as it is picked; a right holder
	 * added in the draft is stored first, so its files go under its own id.
	 */
	async ensureStoredRighter(righter: RighterView): Promise<string | null> {
		if (righter.righterId) return righter.righterId;
		const edit = this.listEdit;
		const parcelId = edit?.parcelId ?? this.selectedId;
		if (!parcelId) return null;
		let id: string | null = null;
		await this.guarded(MSG_SAVE_FAILED, async () => {
			const fields = righterFieldsFromView(righter);
			id = (await must(this.stores.righters.create({ projectId: this.projectId, parcelId, ...fields }), '权属人')).id;
			righter.righterId = id;
			edit?.created.set(id, fields);
		});
		return id;
	}

	// ---- document files

	/**
	 * Uploads a pending entry, or for kinds 2 to 4 without one the form's
	 * pending list of that kind, under `owner` or the shown right holder (stored first
	 * when it was added in memory). Failures are shown; returns the entries
	 * that failed.
	 */
	async uploadFj(kind: FileKind, entries?: Entry | Entry[], owner?: RighterView): Promise<Entry[]> {
		const righter = owner ?? this.listEdit?.righter ?? this.shownRighter;
		if (!righter) return [];
		const righterId = await this.ensureStoredRighter(righter);
		if (!righterId) return [];
		return uploadFiles(this.services, this.form, righter, righterId, kind, entries);
	}

	/**
	 * Deletes an entry's object, or without one those of the form's removal
	 * list of the kind; failures are shown and returned.
	 */
	async deleteFj(kind: FileKind, entry?: Entry, owner?: RighterView): Promise<Entry[]> {
		return deleteFiles(this.services, this.form, (owner ?? this.listEdit?.righter ?? this.shownRighter)?.righterId, kind, entry);
	}

	// ---- deleting a parcel

	/**
	 * Deletes a parcel: certificates, agreements, right holders, then the
	 * parcel. A parcel with a verdict is deleted only after the user confirmed
	 * it, named by its stored state; `confirmedState` is the state the user
	 * was already asked about.
	 */
	async deleteParcel(parcelId: string, { stay = false, confirmedState = null as number | null } = {}): Promise<boolean> {
		const row = this.rowOf(parcelId);
		if (!row && this.listEdit?.parcelId !== parcelId) return false;
		const state = await this.storedState(parcelId);
		if (state === null) return false;
		if (state !== 0 && state !== confirmedState) {
			const ok = await this.confirm('删除操作', `该地块当前为“${stateName(state)}”，删除后其审核结论一并删除。确认删除权属信息？`, '确认删除', '取消', true);
			if (!ok) return false;
		}
		this.ownWork.add(parcelId);
		const deleted = await this.guarded(MSG_DELETE_FAILED, () => removeParcel(this.stores, parcelId)).finally(() => this.ownWork.delete(parcelId));
		if (!deleted) return false;
		if (this.listEdit?.parcelId === parcelId) this.closeListEdit(this.listEdit);
		if (this.formEdit?.parcelId === parcelId) this.formEdit = null;
		// Only now: the map keeps showing a parcel that is still stored.
		this.map?.dropParcel(parcelId);
		// A deleted parcel's documents keep their owner: a change of one of them only reads the parcel, which is gone.
		this.keepOwners(this.rows.filter((r) => r.parcelId !== parcelId));
		if (!stay) this.setMode(1);
		this.selectedId = null;
		return true;
	}

	// ---- review

	/**
	 * Review steps on the given parcels, one after another, each against the
	 * parcel's stored state read at the click; a step another review overtook
	 * is refused and the user told. Passed rows leave the list until the
	 * project is opened again. Returns the ids stepped.
	 */
	async review(parcelIds: readonly string[], verdict: Verdict, approver: boolean, reason?: string): Promise<string[]> {
		const done: string[] = [];
		for (const id of parcelIds) {
			const row = this.rowOf(id);
			if (!row) continue;
			const step = reviewStep(row, verdict, approver);
			if (!step) continue;
			const outcome = await writeReviewStep(this.stores.parcels, this.services, row, step, verdict === 'reject' ? reason : undefined);
			this.replaceRow(id, { examineState: outcome.state, rejectReason: outcome.reason, ...(outcome.ok && verdict === 'pass' ? { visiable: false } : {}) });
			if (!outcome.ok) break;
			done.push(id);
		}
		return done;
	}

	/** A row with some fields changed (a new object: rows are never changed in place). */
	replaceRow(parcelId: string, fields: Partial<ParcelView>): void {
		const at = this.indexOf(parcelId);
		if (at < 0) return;
		const row = this.rows[at];
		if (Object.entries(fields).every(([key, value]) => row[key as keyof ParcelView] === value)) return;
		const rows = this.rows.slice();
		rows[at] = { ...row, ...fields };
		this.keepOwners(rows);
	}

	/** Rows replaced with the same stored documents (a review state, a row hidden): the owners found stay. */
	private keepOwners(rows: ParcelView[]): void {
		this.documentOwners.kept(rows);
		this.rows = rows;
	}

	/** Sets `visiable` of many rows at once (the approver's technician filter). */
	setVisible(visible: (row: ParcelView) => boolean): void {
		let changed = false;
		const rows = this.rows.map((row) => {
			const shown = visible(row);
			if (shown === row.visiable) return row;
			changed = true;
			return { ...row, visiable: shown };
		});
		if (changed) this.keepOwners(rows);
	}

	// ---- closing the window

	/**
	 * Before the window closes: an open edit is saved. Resolves whether the
	 * window may close; when a save cannot finish the user is asked, and what
	 * they typed in the list editor stays on this device either way.
	 */
	async beforeClose(): Promise<boolean> {
		this.keepDraft();
		if (this.listEdit && !(await this.endListEdit())) return this.confirmCloseUnsaved();
		if (this.mode === 4 && this.formEdit && this.formChanged()) {
			if (!(await this.saveItem(1))) return this.confirmCloseUnsaved();
		}
		if (this.mode === 2 && !sameData($state.snapshot(this.form), emptyFormState(this.user))) {
			if (!(await this.confirm('新建地块尚未保存', '关闭窗口将丢弃尚未保存的新建地块。仍要关闭吗？', '关闭', '取消'))) return false;
		}
		return true;
	}

	private formChanged(): boolean {
		const filled = this.formEdit?.filled;
		return !!filled && !sameData($state.snapshot(this.form), filled);
	}

	private confirmCloseUnsaved(): Promise<boolean> {
		return this.confirm('编辑尚未保存', '当前编辑未能保存。仍要关闭窗口吗？列表中的编辑内容已保留在本机，下次打开该地块时可恢复。', '关闭', '取消');
	}

	// ---- helpers

	/** Runs a routine; a failed write or read is shown to the user and the routine reports false. */
	private async guarded(failure: string, work: () => Promise<void>): Promise<boolean> {
		try {
			await work();
			return true;
		} catch (error) {
			this.services.log.error(`${failure}: ${error instanceof Error ? error.message : String(error)}`);
			this.services.report(failure);
			return false;
		}
	}

	private reportFiles(outcome: FileOutcome): void {
		reportFiles(this.services, outcome);
	}
}

const hasGeometry = (polygon: unknown) => !!(polygon && typeof polygon === 'object' && (polygon as { geometry?: unknown }).geometry);

/** A row's stored content, without what only the page holds. */
const stored = (row: ParcelView) => ({ ...row, visiable: undefined, index: undefined, parcelPermission: undefined });


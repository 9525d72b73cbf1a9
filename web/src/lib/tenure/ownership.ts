// The write routines of the ownership panel: adding a parcel, the three saves,
// deleting a parcel, adding and deleting right holders, and the reload.
//
// Writes go one document at a time (parcel, right holder, certificate or
// agreements) with no transaction. A write that fails stops the routine and is
// shown to the user; what was written before it stays. Every id a write gives
// back is kept at once on its row or form entry, so saving a row or a form
// again updates what the first save stored instead of storing a second copy.
import { deleteEntries, fileFailureMessage, uploadEntries, type FileKind } from './documents';
import { holderFiles } from './listFiles';
import { storedAgreementFiles, syncAgreementFiles, syncAttachments, syncCertificateFiles, type FileOutcome } from './formFiles';
import { loadProjectRows, type HolderStore, type TenureStores } from './load';
import {
	agreementFromForm,
	agreementFromView,
	bdcFieldsFromForm,
	bdcFieldsFromView,
	buildRighterView,
	emptyFormState,
	fillFormFromRow,
	KIND_BDC,
	KIND_LQZ,
	KIND_XY,
	lqzFieldsFromForm,
	lqzFieldsFromView,
	newRighterView,
	parcelFieldsFromForm,
	parcelPermission,
	righterFieldsFromForm,
	righterFieldsFromView,
	storedAttachments,
	writeAgreement,
	type AttachmentItem,
	type Doc,
	type ParcelFormState,
	type ProofFile,
	type ParcelView,
	type ProjectRoles,
	type RighterView,
	type SignedInUser
} from './records';
import type { TenureServices } from './services';

export const MSG_NAME_FIRST = '请先填写当前权属人姓名';
export const MSG_KEEP_ONE = '至少保留一个权属人';
export const MSG_SAVE_FAILED = '保存失败，请重试';
export const MSG_DELETE_FAILED = '删除失败，请重试';

/** A document write the store could not do. */
export class WriteFailure extends Error {}

export interface OwnershipHooks {
	/** The rows changed. */
	publish?(rows: ParcelView[]): void;
	/** The panel's mode: 0 list, 1 map list, 2 new-parcel form, 3 detail, 4 edit form. */
	setMode?(mode: number): void;
	/** A parcel was added (the map adds it and zooms in). */
	parcelAdded?(parcelId: string): void;
	/** A parcel was deleted (the map drops its outline). */
	parcelDeleted?(parcelId: string): void;
	/** Opens the parcel list's editor on a row. */
	openListEdit?(rowIndex: number): void;
}

export interface OwnershipOptions {
	projectId: string;
	user: SignedInUser;
	stores: TenureStores;
	services: TenureServices;
	/** Reads the project record (its roles decide `parcelPermission`). */
	loadProject(projectId: string): Promise<ProjectRoles | null>;
	hooks?: OwnershipHooks;
}

type Project = ProjectRoles & Record<string, unknown>;
type Entry = ProofFile | AttachmentItem;

/** A parcel outline whose properties name its parcel and technician. */
export function outlineWithIds(outline: unknown, parcelId: string, jUid: string): Doc {
	let value = outline;
	if (typeof value === 'string' && value.trim().startsWith('{')) {
		try {
			value = JSON.parse(value);
		} catch {
			value = '';
		}
	}
	const object = value && typeof value === 'object' ? (value as Doc) : null;
	if (object?.type === 'Feature') {
		return { ...object, properties: { ...((object.properties as object | null) ?? {}), id: parcelId, jUid } };
	}
	// A bare geometry keeps its shape inside a Feature.
	if (object && typeof object.type === 'string' && 'coordinates' in object) {
		return { type: 'Feature', geometry: object, properties: { id: parcelId, jUid } };
	}
	return { properties: { id: parcelId, jUid } };
}

export class OwnershipRecords {
	rows: ParcelView[] = [];
	projectInfo: Project | null = null;
	/** The selected row, or null. */
	selectedIndex: number | null = null;
	/** The shown right holder of the selected row. */
	righterIndex = 0;
	form: ParcelFormState;
	mode = 0;
	previousMode = 0;
	/** The row whose list edit is open, remembered until its save. */
	editIndex: number | null = null;

	private readonly stores: TenureStores;
	private readonly services: TenureServices;

	constructor(private readonly options: OwnershipOptions) {
		this.stores = options.stores;
		this.services = options.services;
		this.form = emptyFormState(options.user);
	}

	get selectedRow(): ParcelView | null {
		return this.selectedIndex === null ? null : (this.rows[this.selectedIndex] ?? null);
	}

	get shownRighter(): RighterView | null {
		return this.selectedRow?.quanShuRen[this.righterIndex] ?? null;
	}

	setMode(mode: number): void {
		this.previousMode = this.mode;
		this.mode = mode;
		this.options.hooks?.setMode?.(mode);
	}

	private publish(): void {
		this.options.hooks?.publish?.(this.rows);
	}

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

	private async must<T>(reply: Promise<T | undefined>, what: string): Promise<T> {
		const value = await reply;
		if (value === undefined || value === null) throw new WriteFailure(what);
		return value;
	}

	private reportFiles(outcome: FileOutcome): void {
		if (outcome.failedDeletes.length) this.services.report(fileFailureMessage('删除', outcome.failedDeletes));
		if (outcome.failedUploads.length) this.services.report(fileFailureMessage('上传', outcome.failedUploads));
	}

	// ---- reading

	/** Reads the project and all its rows again. */
	async getProjectData(projectId = this.options.projectId, firstLoad = false): Promise<boolean> {
		this.rows = [];
		return this.guarded('加载失败，请重试', async () => {
			const project = (await this.options.loadProject(projectId)) as Project | null;
			if (project) this.projectInfo = project;
			this.rows = await loadProjectRows(this.stores, projectId, {
				project: this.projectInfo,
				uid: this.options.user.uid,
				firstLoad
			});
			this.publish();
		});
	}

	// ---- adding a parcel

	private nameMissing(): boolean {
		const shown = this.shownRighter;
		if (shown && !shown.name) {
			this.services.report(MSG_NAME_FIRST);
			return true;
		}
		return false;
	}

	/** The header's add button: a stored parcel with one right holder, opened in the list editor. */
	async addParcel(): Promise<boolean> {
		if (this.nameMissing()) return false;
		this.setMode(0);
		this.righterIndex = 0;
		this.form = emptyFormState(this.options.user);
		return this.guarded(MSG_SAVE_FAILED, async () => {
			const { row } = await this.createParcel();
			this.selectedIndex = this.rows.length - 1;
			this.publish();
			this.options.hooks?.openListEdit?.(this.rows.length - 1);
			this.options.hooks?.parcelAdded?.(row.parcelId);
		});
	}

	/**
	 * Parcels a new-parcel form has stored in part (a write or an upload
	 * failed), by form: saving the same form again goes on with that parcel
	 * instead of storing a second one.
	 */
	private readonly creations = new WeakMap<ParcelFormState, ParcelView>();

	private async createParcel(): Promise<{ row: ParcelView; outcome: FileOutcome }> {
		const { projectId, user } = this.options;
		const form = this.form;
		const { parcels, righters } = this.stores;
		const parcel: Doc = { projectId, ...parcelFieldsFromForm(form), examineState: 0, rejectReason: '' };
		const created = await this.must(parcels.create(parcel), '地块');
		const parcelId = created.id;
		// The outline learns its parcel's id before anything else is written, so
		// a stop half-way never leaves an outline the map cannot name.
		const stored = await parcels.singleDoc(parcelId);
		stored.polygon = outlineWithIds(form.inputPolygon, parcelId, user.uid);
		await this.must(parcels.editDoc(stored), '地块轮廓');
		form.inputPolygon = stored.polygon;

		const holder = buildRighterView({ zjlx: form.inputZjlx }, { protocols: [] });
		const row: ParcelView = {
			projectId,
			parcelId,
			parcelPermission: parcelPermission(this.projectInfo, user.uid, stored.jUid),
			polygon: stored.polygon,
			jUid: String(stored.jUid ?? ''),
			jsfwr: String(stored.jsfwr ?? ''),
			symj: String(stored.symj ?? ''),
			examineState: 0,
			rejectReason: '',
			quanShuRen: [holder],
			visiable: true,
			index: this.rows.length + 1
		};
		this.creations.set(form, row);

		const righter: Doc = {
			projectId,
			parcelId,
			...righterFieldsFromForm(form),
			name: form.inputName || '权属人1',
			fj: storedAttachments(form.inputFj.filter((a) => a.url))
		};
		const righterId = (holder.righterId = (await this.must(righters.create(righter), '权属人')).id);
		const outcome = await this.writeNewAttachments(righterId, righter);
		const documents = await this.createHolderDocuments(projectId, parcelId, holder, outcome);
		this.reportFiles(outcome);
		// The same view object: the ids it collected name what a later save updates.
		Object.assign(holder, buildRighterView({ ...righter, _id: righterId }, documents));
		this.rows.push(row);
		return { row, outcome };
	}

	/** The new-parcel form's save: a parcel of its own, or the rest of the one an earlier save of this form began. */
	private async saveNewParcelForm(): Promise<FileOutcome> {
		const begun = this.creations.get(this.form);
		if (!begun) return (await this.createParcel()).outcome;
		// An outline drawn again since then does not carry the parcel's ids yet.
		this.form.inputPolygon = outlineWithIds(this.form.inputPolygon, begun.parcelId, this.options.user.uid);
		const outcome = await this.saveHolderForm(begun, begun.quanShuRen[0]);
		// Rows that follow the stores may hold the parcel already.
		if (!this.rows.some((row) => row.parcelId === begun.parcelId)) this.rows.push(begun);
		return outcome;
	}

	/** Uploads the form's pending attachments under a holder just created and stores their URLs. */
	private async writeNewAttachments(righterId: string, righter: Doc): Promise<FileOutcome> {
		const pending = this.form.inputFj.filter((a) => !a.url);
		if (pending.length === 0) return { failedUploads: [], failedDeletes: [] };
		const outcome = await syncAttachments(this.services, this.form, righterId);
		if (outcome.stored.length) {
			const doc = await this.stores.righters.singleDoc(righterId);
			doc.fj = storedAttachments(outcome.stored);
			await this.must(this.stores.righters.editDoc(doc), '权属人附件');
			righter.fj = doc.fj;
		}
		return outcome;
	}

	/** Uploads the pending files of the form's kind and creates its certificate or agreements. */
	private async createHolderDocuments(projectId: string, parcelId: string, holder: RighterView, outcome: FileOutcome) {
		const form = this.form;
		const righterId = holder.righterId!;
		const links = { projectId, parcelId, righterId };
		const documents: { lqz?: Doc; bdc?: Doc; protocols: Doc[] } = { protocols: [] };
		if (form.inputZjlx === KIND_LQZ || form.inputZjlx === KIND_BDC) {
			const lqz = form.inputZjlx === KIND_LQZ;
			const files = await syncCertificateFiles(this.services, form, righterId, lqz ? 2 : 3);
			merge(outcome, files);
			const doc: Doc = { ...links, ...(lqz ? lqzFieldsFromForm(form) : bdcFieldsFromForm(form)), zmcl: files.stored };
			const store = lqz ? this.stores.lqz : this.stores.bdcqz;
			doc._id = (await this.must(store.create(doc), '证书')).id;
			if (lqz) holder.lqz.lqzId = doc._id;
			else holder.bdc.bdcId = doc._id;
			documents[lqz ? 'lqz' : 'bdc'] = doc;
		} else if (form.inputZjlx === KIND_XY) {
			merge(outcome, await syncAgreementFiles(this.services, form, righterId));
			const own = this.agreementIds(holder);
			for (const entry of form.inputXy) {
				if (entry.inputXyId) continue;
				const fields = { ...agreementFromForm(entry), zmcl: storedAgreementFiles(entry) };
				const doc = writeAgreement({ ...links }, fields, 'form');
				entry.inputXyId = doc._id = (await this.must(this.stores.protocols.create(doc), '协议')).id;
				own.add(doc._id);
				documents.protocols.push(doc);
			}
		}
		return documents;
	}

	// ---- saving

	/**
	 * 0 new-parcel form, 1 edit form, 2 list editor. The list editor names the
	 * row it edited: its save may wait for uploads, and meanwhile another row's
	 * edit may have opened and closed.
	 */
	async saveItem(path: 0 | 1 | 2, rowIndex?: number): Promise<boolean> {
		if (path === 2) return this.guarded(MSG_SAVE_FAILED, () => this.saveListEdit(rowIndex ?? this.editIndex));
		let outcome: FileOutcome | null = null;
		const saved = await this.guarded(MSG_SAVE_FAILED, async () => {
			if (path === 0) outcome = await this.saveNewParcelForm();
			else outcome = await this.saveHolderForm(this.selectedRow, this.shownRighter);
		});
		// A failed write, or a file that could not be written or deleted, keeps
		// the form as it is, pending files included: saving it again goes on
		// from there.
		const files = outcome as FileOutcome | null;
		if (!saved || !files || files.failedUploads.length > 0 || files.failedDeletes.length > 0) return false;
		if (path === 0) this.creations.delete(this.form);
		await this.getProjectData(this.options.projectId);
		this.setMode(this.previousMode);
		return true;
	}

	/** The edit form's save, for parcel row P and its right holder R. */
	private async saveHolderForm(row: ParcelView | null, righter: RighterView | null): Promise<FileOutcome> {
		if (!row || !righter) throw new Error('未选择地块');
		const form = this.form;
		const { parcels, righters } = this.stores;
		const parcel = await parcels.singleDoc(row.parcelId);
		Object.assign(parcel, parcelFieldsFromForm(form));
		await this.must(parcels.editDoc(parcel), '地块');

		const outcome: FileOutcome = { failedUploads: [], failedDeletes: [] };
		const links = { projectId: this.options.projectId, parcelId: row.parcelId };
		if (!righter.righterId) {
			const doc: Doc = { ...links, ...righterFieldsFromForm(form), fj: storedAttachments(form.inputFj.filter((a) => a.url)) };
			righter.righterId = (await this.must(righters.create(doc), '权属人')).id;
			merge(outcome, await this.writeNewAttachments(righter.righterId, doc));
			await this.createHolderDocuments(links.projectId, links.parcelId, righter, outcome);
			this.reportFiles(outcome);
			return outcome;
		}

		const righterId = righter.righterId;
		const attachments = await syncAttachments(this.services, form, righterId);
		merge(outcome, attachments);
		const doc = await righters.singleDoc(righterId);
		Object.assign(doc, righterFieldsFromForm(form), { fj: storedAttachments(attachments.stored) });
		await this.must(righters.editDoc(doc), '权属人');

		const holder = { ...links, righterId };
		const kind = form.inputZjlx;
		if (kind === KIND_LQZ || kind === KIND_BDC) {
			const lqz = kind === KIND_LQZ;
			const store = lqz ? this.stores.lqz : this.stores.bdcqz;
			const existing = lqz ? righter.lqz.lqzId : righter.bdc.bdcId;
			const files = await syncCertificateFiles(this.services, form, righterId, lqz ? 2 : 3);
			merge(outcome, files);
			const fields = { ...(lqz ? lqzFieldsFromForm(form) : bdcFieldsFromForm(form)), zmcl: files.stored };
			if (existing) {
				const certificate = await store.singleDoc(existing);
				Object.assign(certificate, fields);
				await this.must(store.editDoc(certificate), '证书');
			} else {
				const id = (await this.must(store.create({ ...holder, ...fields }), '证书')).id;
				if (lqz) righter.lqz.lqzId = id;
				else righter.bdc.bdcId = id;
				await this.removeHolderDocuments(righterId, lqz ? [this.stores.bdcqz, this.stores.protocols] : [this.stores.lqz, this.stores.protocols]);
			}
		} else if (kind === KIND_XY) {
			merge(outcome, await syncAgreementFiles(this.services, form, righterId));
			const hadAgreements = righter.xy !== undefined;
			// Ids of this holder's agreements. The form keeps the entries of the
			// holder shown before when the kind changes, and their ids name that
			// holder's agreements, which this save must not touch.
			const own = this.agreementIds(righter);
			if (hadAgreements && form.inputXy.length === 0) {
				await this.removeHolderDocuments(righterId, [this.stores.protocols]);
			} else {
				for (const removed of form.inputRemovedXy) {
					if (!removed.inputXyId || !own.has(removed.inputXyId)) continue;
					const stored = await this.stores.protocols.singleDoc(removed.inputXyId);
					await this.must(this.stores.protocols.removeDoc(stored), '协议');
				}
				form.inputRemovedXy = [];
				for (const entry of form.inputXy) {
					const fields = { ...agreementFromForm(entry), zmcl: storedAgreementFiles(entry) };
					if (entry.inputXyId && own.has(entry.inputXyId)) {
						const stored = await this.stores.protocols.singleDoc(entry.inputXyId);
						writeAgreement(stored, fields, 'form');
						await this.must(this.stores.protocols.editDoc(stored), '协议');
					} else {
						const created = writeAgreement({ ...holder }, fields, 'form');
						entry.inputXyId = (await this.must(this.stores.protocols.create(created), '协议')).id;
						own.add(entry.inputXyId);
					}
				}
				if (!hadAgreements) await this.removeHolderDocuments(righterId, [this.stores.lqz, this.stores.bdcqz]);
			}
		}
		this.reportFiles(outcome);
		return outcome;
	}

	private readonly createdAgreements = new WeakMap<RighterView, Set<string>>();

	/** The ids of the holder's stored agreements, including those this panel created since its rows were read. */
	private agreementIds(righter: RighterView): Set<string> {
		let ids = this.createdAgreements.get(righter);
		if (!ids) this.createdAgreements.set(righter, (ids = new Set()));
		for (const agreement of righter.xy ?? []) if (agreement._id) ids.add(agreement._id);
		return ids;
	}

	/** Removes every document of the holder from the given stores, one after another. */
	private async removeHolderDocuments(righterId: string, stores: HolderStore[]): Promise<void> {
		for (const store of stores) {
			for (const doc of await store.findByRighterId(righterId)) await this.must(store.removeDoc(doc), '旧证件');
		}
	}

	private async saveListEdit(index: number | null): Promise<void> {
		const row = index === null ? null : this.rows[index];
		if (!row) return;
		const { parcels, righters } = this.stores;
		const parcel = await parcels.singleDoc(row.parcelId);
		Object.assign(parcel, { polygon: row.polygon, jsfwr: row.jsfwr, symj: row.symj });
		const rejected = parcel.examineState === 3 || parcel.examineState === 5;
		if (rejected) parcel.examineState = 0;
		await this.must(parcels.editDoc(parcel), '地块');
		if (rejected) row.examineState = 0;

		const links = { projectId: row.projectId || this.options.projectId, parcelId: row.parcelId };
		for (const righter of row.quanShuRen) {
			const fields = righterFieldsFromView(righter);
			let storedKind: unknown = null;
			if (righter.righterId) {
				const doc = await righters.singleDoc(righter.righterId);
				storedKind = doc.zjlx;
				await this.must(righters.editDoc(Object.assign(doc, fields)), '权属人');
			} else {
				righter.righterId = (await this.must(righters.create({ ...links, ...fields }), '权属人')).id;
			}
			await this.writeViewDocuments(righter, { ...links, righterId: righter.righterId });
			if (storedKind !== righter.zjlx) await this.dropFormerKind(righter, righter.righterId, storedKind);
		}
		if (this.editIndex === index) this.editIndex = null;
		this.publish();
	}

	private async writeViewDocuments(righter: RighterView, holder: Doc): Promise<void> {
		if (righter.zjlx === KIND_LQZ || righter.zjlx === KIND_BDC) {
			const lqz = righter.zjlx === KIND_LQZ;
			const store = lqz ? this.stores.lqz : this.stores.bdcqz;
			const view = lqz ? righter.lqz : righter.bdc;
			const idKey = lqz ? 'lqzId' : 'bdcId';
			const fields = lqz ? lqzFieldsFromView(righter.lqz) : bdcFieldsFromView(righter.bdc);
			const id = view[idKey];
			if (typeof id === 'string' && id) {
				const doc = await store.singleDoc(id);
				await this.must(store.editDoc(Object.assign(doc, fields)), '证书');
			} else {
				view[idKey] = (await this.must(store.create({ ...holder, ...fields }), '证书')).id;
			}
		} else if (righter.zjlx === KIND_XY) {
			for (const entry of righter.xy ?? []) {
				const fields = agreementFromView(entry);
				if (entry._id) {
					const doc = await this.stores.protocols.singleDoc(entry._id);
					const reply = await this.must(this.stores.protocols.editDoc(writeAgreement(doc, fields, 'list')), '协议');
					entry._rev = reply.rev;
				} else {
					const reply = await this.must(this.stores.protocols.create(writeAgreement({ ...holder }, fields, 'list')), '协议');
					entry._id = reply.id;
					entry._rev = reply.rev;
				}
			}
		}
	}

	/**
	 * A holder whose kind changed keeps only the documents of its new kind,
	 * written just before. The row forgets the ids of the removed ones, so
	 * switching back creates them again instead of editing documents gone.
	 */
	private async dropFormerKind(righter: RighterView, righterId: string, kind: unknown): Promise<void> {
		if (kind === KIND_LQZ) {
			await this.removeHolderDocuments(righterId, [this.stores.lqz]);
			delete righter.lqz.lqzId;
		} else if (kind === KIND_BDC) {
			await this.removeHolderDocuments(righterId, [this.stores.bdcqz]);
			delete righter.bdc.bdcId;
		} else if (kind === KIND_XY) {
			await this.removeHolderDocuments(righterId, [this.stores.protocols]);
			for (const entry of righter.xy ?? []) {
				delete entry._id;
				delete entry._rev;
			}
		}
	}

	/**
	 * The list editor uploads a file as soon as it is picked; a right holder
	 * added in memory is stored first, so its files go under its own id.
	 */
	async ensureStoredRighter(row: ParcelView, righter: RighterView): Promise<string | null> {
		if (righter.righterId) return righter.righterId;
		let id: string | null = null;
		await this.guarded(MSG_SAVE_FAILED, async () => {
			const links = { projectId: row.projectId || this.options.projectId, parcelId: row.parcelId };
			id = (await this.must(this.stores.righters.create({ ...links, ...righterFieldsFromView(righter) }), '权属人')).id;
			righter.righterId = id;
		});
		return id;
	}

	// ---- document files of the shown right holder

	/**
	 * Uploads a pending entry, or for kinds 2 to 4 without one the form's
	 * pending list of that kind, under `owner` or the shown right holder (stored first
	 * when it was added in memory). Failures are shown; returns the entries
	 * that failed.
	 */
	async uploadFj(kind: FileKind, entries?: Entry | Entry[], owner?: RighterView): Promise<Entry[]> {
		const row = this.selectedRow;
		const righter = owner ?? this.shownRighter;
		if (!row || !righter) return [];
		const righterId = await this.ensureStoredRighter(row, righter);
		if (!righterId) return [];
		const form = this.form;
		const given = entries === undefined ? undefined : Array.isArray(entries) ? entries : [entries];
		const fallback = kind === 2 ? form.inputLqzZmcl : kind === 3 ? form.inputBdcZmcl : kind === 4 ? form.inputXy.flatMap((a) => a.inputXyZmcl) : [];
		const list = given ?? fallback;
		const failed = await uploadEntries(this.services, righterId, kind, list, [...holderFiles(righter, kind), ...fallback, ...list]);
		if (failed.length) this.services.report(fileFailureMessage('上传', failed));
		return failed;
	}

	/**
	 * Deletes an entry's object, or without one those of the form's removal
	 * list of the kind; failures are shown and returned. The list editor names
	 * the holder that owns the entry, as it shows holders of its own choosing.
	 */
	async deleteFj(kind: FileKind, entry?: Entry, owner?: RighterView): Promise<Entry[]> {
		if (kind === 0 || kind === 1) return [];
		const form = this.form;
		const removedKey = (['', '', 'inputRemovedLqzZmcl', 'inputRemovedBdcZmcl', 'inputRemovedXyZmcl', 'inputRemovedFj'] as const)[kind];
		const failed = await deleteEntries(this.services, entry ? [entry] : form[removedKey], (owner ?? this.shownRighter)?.righterId);
		if (!entry) form[removedKey] = failed as never;
		if (failed.length) this.services.report(fileFailureMessage('删除', failed));
		return failed;
	}

	// ---- deleting

	/** Deletes a parcel: certificates, agreements, right holders, then the parcel. */
	async deleteItem(rowIndex: number | null = this.selectedIndex, stay = false): Promise<boolean> {
		const row = rowIndex === null ? null : this.rows[rowIndex];
		if (!row) return false;
		const deleted = await this.guarded(MSG_DELETE_FAILED, async () => {
			const { lqz, bdcqz, protocols, righters, parcels } = this.stores;
			for (const store of [lqz, bdcqz, protocols, righters]) {
				for (const doc of await store.findByParcelId(row.parcelId)) await this.must(store.removeDoc(doc), store === righters ? '权属人' : '证件');
			}
			await this.must(parcels.removeDoc(await parcels.singleDoc(row.parcelId)), '地块');
		});
		if (!deleted) return false;
		// Only now: the map keeps showing a parcel that is still stored.
		this.options.hooks?.parcelDeleted?.(row.parcelId);
		this.rows = this.rows.filter((r) => r !== row);
		if (!stay) this.setMode(1);
		this.selectedIndex = null;
		this.publish();
		return true;
	}

	// ---- right holders

	addQsr(): boolean {
		const row = this.selectedRow;
		if (!row || this.nameMissing()) return false;
		row.quanShuRen.push(newRighterView(row.quanShuRen.length + 1));
		this.righterIndex = row.quanShuRen.length - 1;
		fillFormFromRow(this.form, row, row.quanShuRen[this.righterIndex]);
		this.publish();
		return true;
	}

	async deleteQsr(index: number): Promise<boolean> {
		const row = this.selectedRow;
		if (!row) return false;
		if (row.quanShuRen.length <= 1) {
			this.services.report(MSG_KEEP_ONE);
			return false;
		}
		const righter = row.quanShuRen[index];
		if (!righter) return false;
		if (righter.righterId) {
			const righterId = righter.righterId;
			const removed = await this.guarded(MSG_DELETE_FAILED, async () => {
				const { lqz, bdcqz, protocols, righters } = this.stores;
				if (righter.zjlx === KIND_LQZ || righter.zjlx === KIND_BDC) {
					const store = righter.zjlx === KIND_LQZ ? lqz : bdcqz;
					const [first] = await store.findByRighterId(righterId);
					if (first) await this.must(store.removeDoc(first), '证书');
				} else if (righter.zjlx === KIND_XY) {
					await this.removeHolderDocuments(righterId, [protocols]);
				}
				await this.must(righters.removeDoc(await righters.singleDoc(righterId)), '权属人');
			});
			// Still stored: it stays in the row, as it will after the next load.
			if (!removed) return false;
		}
		row.quanShuRen.splice(index, 1);
		this.righterIndex = index === 0 ? 0 : index - 1;
		fillFormFromRow(this.form, row, row.quanShuRen[this.righterIndex]);
		this.publish();
		return true;
	}
}

function merge(into: FileOutcome, from: FileOutcome): void {
	into.failedUploads.push(...from.failedUploads);
	into.failedDeletes.push(...from.failedDeletes);
}

// The tenure record kinds as stored, the rows the project home shows and the
// flat form the parcel forms edit, and the mappings between the three.
//
// Stored documents come from every client of the document server, so readers
// accept both shapes a field has ever been written in: agreements under the
// forms' keys or the list editor's keys, identity-card sides as a data URL or
// as a stored file.

import { parcelPermission, type ProjectRoles } from '$lib/frame/shell/menuRights';
import { BDC, filesField, LQZ, unitField, type CertificateSchema } from './certificateFields';

export type Doc = Record<string, unknown> & { _id?: string; _rev?: string };

/** A stored document file (extra keys only while pending in memory). */
export interface ProofFile {
	name: string;
	url: string;
	file?: File;
	type?: string;
	data?: string;
}

export interface AttachmentItem {
	name: string;
	url: string;
	size: number;
	type: string;
	/** Upload time, ms. */
	date: number;
	file?: File;
	data?: string;
	/** The forms' pick time, stored as `date`. */
	uploadDate?: number;
}

/** An identity-card side: a stored file, a data URL written by the forms, or empty. */
export type IdCardSide = ProofFile | string;
export interface IdCard {
	frontIdCard?: IdCardSide;
	backIdCard?: IdCardSide;
}

export const KIND_LQZ = '林权证';
export const KIND_BDC = '不动产权证';
export const KIND_XY = '协议';

export const EXAMINE_STATES = ['待审核', '一审通过', '二审通过', '二审未通过', '三审通过', '三审未通过'] as const;


/** The agreement's two stored key sets: the forms' and the list editor's. */
export const AGREEMENT_KEYS = {
	form: { name: 'name', qsrq: 'qsrq', zzrq: 'zzrq', zmcl: 'zmcl' },
	list: { name: 'xyMc', qsrq: 'xyQsrq', zzrq: 'xyZzrq', zmcl: 'xyZmcl' }
} as const;
export type AgreementKeySet = keyof typeof AGREEMENT_KEYS;

export interface AgreementFields {
	name: string;
	qsrq: string;
	zzrq: string;
	zmcl: ProofFile[];
}

export type LqzView = { lqzId?: string; lqzMjUnit?: string; lqzZmcl?: ProofFile[] } & Record<string, unknown>;
export type BdcView = { bdcId?: string; bdcMjUnit?: string; bdcZmcl?: ProofFile[] } & Record<string, unknown>;
/** A stored agreement (with `_id`) or one entered in the list editor and not yet stored. */
export type AgreementView = Doc & { xyMc?: string; xyQsrq?: string; xyZzrq?: string; xyZmcl?: ProofFile[] };

export interface Beneficiary {
	syrXm?: unknown;
	syrSkyh?: unknown;
	syrSkzh?: unknown;
	syrFzbl?: unknown;
	syrMjUnit?: string;
}

export interface RighterView {
	righterId?: string;
	name: string;
	phone: string;
	idCard: IdCard;
	zjlx: string;
	lqz: LqzView;
	bdc: BdcView;
	xy?: AgreementView[];
	syr: Beneficiary;
	fj: AttachmentItem[];
}

export interface ParcelView {
	projectId: string;
	parcelId: string;
	parcelPermission: number;
	polygon: unknown;
	jUid: string;
	jsfwr: string;
	symj: string;
	examineState: number;
	rejectReason: string;
	quanShuRen: RighterView[];
	visiable: boolean;
	index: number;
}

export interface FormAgreement {
	inputXyId?: string;
	inputXyMc: string;
	inputXyQsrq: string;
	inputXyZzrq: string;
	inputXyZmcl: ProofFile[];
}

/** The parcel forms' one flat state; keys of the certificate tables are held by index. */
export interface ParcelFormState extends Record<string, unknown> {
	inputPolygon: unknown;
	inputJUid: string;
	inputJsfwr: string;
	inputSyMj: string;
	inputName: string;
	inputPhone: string;
	inputIdCard: IdCard;
	/** Identity-card sides replaced in the form whose files are deleted once the record no longer points to them. */
	inputRemovedIdCard: ProofFile[];
	inputZjlx: string;
	inputSyrXm: unknown;
	inputSyrSkyh: unknown;
	inputSyrSkzh: unknown;
	inputSyrFzbl: unknown;
	inputFj: AttachmentItem[];
	inputLqzMjUnit: string;
	inputLqzZmcl: ProofFile[];
	inputBdcMjUnit: string;
	inputBdcGyqk: string;
	inputBdcZmcl: ProofFile[];
	inputXy: FormAgreement[];
	inputXyMc: string;
	inputXyQsrq: string;
	inputXyZzrq: string;
	inputXyZmcl: ProofFile[];
	inputRemovedLqzZmcl: ProofFile[];
	inputRemovedBdcZmcl: ProofFile[];
	inputRemovedXy: FormAgreement[];
	inputRemovedXyZmcl: ProofFile[];
	inputRemovedFj: AttachmentItem[];
	inputLqzExpanded: boolean;
	inputBdcqzExpanded: boolean;
	inputXyExpanded: boolean;
}

export interface SignedInUser {
	uid: string;
	nickname: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : value == null ? '' : String(value));
const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const has = (doc: Doc, key: string) => doc[key] !== undefined;

// ---- reading stored documents

/** The agreement's name, dates and files, from whichever key set it was written with. */
export function readAgreement(doc: Doc, prefer: AgreementKeySet = 'form'): AgreementFields {
	const first = AGREEMENT_KEYS[prefer];
	const second = AGREEMENT_KEYS[prefer === 'form' ? 'list' : 'form'];
	const pick = (field: keyof AgreementFields) => (has(doc, first[field]) ? doc[first[field]] : doc[second[field]]);
	return { name: text(pick('name')), qsrq: text(pick('qsrq')), zzrq: text(pick('zzrq')), zmcl: list<ProofFile>(pick('zmcl')) };
}

/** What shows an identity-card side: a picked picture's content, the stored file's URL or the data URL itself. */
export function idCardSideUrl(side: IdCardSide | undefined | null): string {
	if (!side) return '';
	if (typeof side === 'string') return side;
	if (typeof side.data === 'string' && side.data) return side.data;
	return typeof side.url === 'string' ? side.url : '';
}

/** A side picked and not yet written to storage. */
export const pendingSide = (side: IdCardSide | undefined | null): side is ProofFile =>
	!!side && typeof side === 'object' && !side.url;

/** A side that is a file in storage (not a data URL, not empty, not waiting for its upload). */
export const storedSide = (side: unknown): side is ProofFile =>
	!!side && typeof side === 'object' && typeof (side as ProofFile).url === 'string' && (side as ProofFile).url !== '';

/**
 * The identity card a form stores: a side still waiting for its upload is not
 * stored, the side stored before (`before`) stays in its place.
 */
export const formIdCard = (card: IdCard | undefined, before: IdCard = {}): IdCard => ({
	frontIdCard: pendingSide(card?.frontIdCard) ? (before.frontIdCard ?? '') : card?.frontIdCard,
	backIdCard: pendingSide(card?.backIdCard) ? (before.backIdCard ?? '') : card?.backIdCard
});

function certificateView(doc: Doc | undefined, schema: CertificateSchema) {
	if (!doc) return { [unitField(schema).row]: unitField(schema).unit, [filesField(schema).row]: [] };
	const view: Record<string, unknown> = { [schema.idKey]: doc._id };
	for (const field of schema.fields) if (has(doc, field.stored)) view[field.row] = doc[field.stored];
	return view;
}

export interface HolderDocuments {
	lqz?: Doc;
	bdc?: Doc;
	protocols: Doc[];
}

/**
 * A right holder's row from its document and the certificate documents of its
 * kind. A certificate the store does not (yet) hold shows as an empty one, so
 * one missing document never keeps a whole project from loading.
 */
export function buildRighterView(doc: Doc, documents: HolderDocuments, options: { namePlaceholder?: boolean } = {}): RighterView {
	const kind = text(doc.zjlx);
	const view: RighterView = {
		righterId: doc._id,
		name: text(doc.name) || (options.namePlaceholder ? '权属人' : ''),
		phone: text(doc.phone),
		idCard: (doc.idCard && typeof doc.idCard === 'object' ? doc.idCard : {}) as IdCard,
		zjlx: kind,
		lqz: { lqzMjUnit: '亩' },
		bdc: { bdcMjUnit: '公顷' },
		syr: { syrXm: doc.syrxm, syrSkyh: doc.skyh, syrSkzh: doc.skzh, syrFzbl: doc.fzbl },
		fj: list<AttachmentItem>(doc.fj)
	};
	if (kind === KIND_LQZ) view.lqz = certificateView(documents.lqz, LQZ);
	else if (kind === KIND_BDC) view.bdc = certificateView(documents.bdc, BDC);
	else if (kind === KIND_XY) view.xy = documents.protocols.map(agreementView);
	return view;
}

/** The stored agreement with the list editor's keys filled from the forms' ones where it has none. */
export function agreementView(doc: Doc): AgreementView {
	const fields = readAgreement(doc, 'list');
	return { ...doc, xyMc: fields.name, xyQsrq: fields.qsrq, xyZzrq: fields.zzrq, xyZmcl: fields.zmcl };
}

// A parcel's role rule lives with the other rights rules; the tenure code reads it from here.
export { parcelPermission, type ProjectRoles };

export function buildParcelView(
	doc: Doc,
	righters: RighterView[],
	context: { project: ProjectRoles | null; uid: string; index: number; firstLoad?: boolean }
): ParcelView {
	const permission = parcelPermission(context.project, context.uid, doc.jUid);
	const examineState = typeof doc.examineState === 'number' ? doc.examineState : Number(doc.examineState) || 0;
	return {
		projectId: text(doc.projectId),
		parcelId: text(doc._id),
		parcelPermission: permission,
		polygon: doc.polygon,
		jUid: text(doc.jUid),
		jsfwr: text(doc.jsfwr),
		symj: text(doc.symj),
		examineState,
		rejectReason: text(doc.rejectReason),
		quanShuRen: righters,
		visiable: context.firstLoad ? permission !== 1 || examineState === 2 : true,
		index: context.index
	};
}

/** A right holder added in memory, stored by the next save. */
export function newRighterView(position: number): RighterView {
	return {
		name: '权属人' + position,
		phone: '',
		idCard: {},
		zjlx: KIND_LQZ,
		lqz: { lqzMjUnit: '亩', lqzZmcl: [] },
		bdc: { bdcMjUnit: '公顷', bdcZmcl: [] },
		xy: [],
		syr: { syrMjUnit: '亩' },
		fj: []
	};
}

// ---- the form

/** The form's keys of the three kinds of proof (certificates and agreements), as they start. */
function emptyKindKeys() {
	const form: Record<string, unknown> = {};
	for (const field of [...LQZ.fields, ...BDC.fields]) form[field.form] = '';
	return {
		...form,
		inputLqzMjUnit: '亩',
		inputLqzZmcl: [],
		inputBdcMjUnit: '公顷',
		inputBdcGyqk: '单独所有',
		inputBdcZmcl: [],
		inputXy: [],
		inputXyMc: '',
		inputXyQsrq: '',
		inputXyZzrq: '',
		inputXyZmcl: [],
		inputRemovedLqzZmcl: [],
		inputRemovedBdcZmcl: [],
		inputRemovedXy: [],
		inputRemovedXyZmcl: []
	};
}

export function emptyFormState(user: SignedInUser): ParcelFormState {
	return {
		...emptyKindKeys(),
		inputPolygon: '',
		inputJUid: user.uid,
		inputJsfwr: user.nickname,
		inputSyMj: '',
		inputName: '',
		inputPhone: '',
		inputIdCard: { frontIdCard: '', backIdCard: '' },
		inputRemovedIdCard: [],
		inputZjlx: KIND_LQZ,
		inputSyrXm: '',
		inputSyrSkyh: '',
		inputSyrSkzh: '',
		inputSyrFzbl: '',
		inputFj: [],
		inputRemovedFj: [],
		inputLqzExpanded: true,
		inputBdcqzExpanded: true,
		inputXyExpanded: true
	};
}

/**
 * Fills the form from parcel P and its right holder R. The keys of R's other
 * kinds start empty: a switch of R's kind in the form must not offer (and
 * save) what another holder shown before had there.
 */
export function fillFormFromRow(form: ParcelFormState, parcel: ParcelView, righter: RighterView): ParcelFormState {
	Object.assign(form, emptyKindKeys());
	form.inputPolygon = parcel.polygon;
	form.inputJUid = parcel.jUid;
	form.inputJsfwr = parcel.jsfwr;
	form.inputSyMj = parcel.symj;
	form.inputName = righter.name;
	form.inputPhone = righter.phone;
	form.inputIdCard = righter.idCard;
	form.inputRemovedIdCard = [];
	form.inputZjlx = righter.zjlx;
	if (righter.zjlx === KIND_LQZ) {
		for (const field of LQZ.fields) form[field.form] = righter.lqz[field.row] ?? '';
		form.inputLqzMjUnit = righter.lqz.lqzMjUnit || '亩';
		form.inputLqzZmcl = list<ProofFile>(righter.lqz.lqzZmcl);
	} else if (righter.zjlx === KIND_BDC) {
		for (const field of BDC.fields) form[field.form] = righter.bdc[field.row] ?? '';
		form.inputBdcMjUnit = righter.bdc.bdcMjUnit || '公顷';
		form.inputBdcZmcl = list<ProofFile>(righter.bdc.bdcZmcl);
	} else if (righter.zjlx === KIND_XY) {
		form.inputXy = (righter.xy ?? []).map((doc) => {
			const fields = readAgreement(doc, 'form');
			return {
				...(doc._id ? { inputXyId: doc._id } : {}),
				inputXyMc: fields.name,
				inputXyQsrq: fields.qsrq,
				inputXyZzrq: fields.zzrq,
				inputXyZmcl: [...fields.zmcl]
			};
		});
	}
	form.inputSyrXm = righter.syr.syrXm;
	form.inputSyrSkyh = righter.syr.syrSkyh;
	form.inputSyrSkzh = righter.syr.syrSkzh;
	form.inputSyrFzbl = righter.syr.syrFzbl;
	form.inputFj = righter.fj;
	return form;
}

// ---- writing stored documents

/** Only what a stored file keeps. */
export const storedProofFiles = (files: unknown): ProofFile[] =>
	list<ProofFile>(files).map((f) => ({ name: text(f.name), url: text(f.url) }));

/**
 * An attachment as stored. One stored without a time keeps none: the stored
 * form of a record must not change with the moment it is worked out, or a
 * save would take it for a change.
 */
export const storedAttachments = (items: unknown): AttachmentItem[] =>
	list<AttachmentItem>(items).map((a) => {
		const date = typeof a.uploadDate === 'number' ? a.uploadDate : typeof a.date === 'number' ? a.date : undefined;
		const stored = { name: text(a.name), type: text(a.type), size: typeof a.size === 'number' ? a.size : Number(a.size) || 0 } as AttachmentItem;
		if (date !== undefined) stored.date = date;
		stored.url = text(a.url);
		return stored;
	});

/** A side stored as a data URL (as the forms once wrote them) is kept as it is: it has no file of its own to point to. */
function storedIdCardSide(side: IdCardSide | undefined): IdCardSide {
	if (!side) return '';
	if (typeof side === 'string') return side;
	return { name: text(side.name), url: text(side.url) };
}

export const storedIdCard = (card: IdCard | undefined): IdCard => ({
	frontIdCard: storedIdCardSide(card?.frontIdCard),
	backIdCard: storedIdCardSide(card?.backIdCard)
});

export function parcelFieldsFromForm(form: ParcelFormState): Doc {
	return { polygon: form.inputPolygon, jUid: form.inputJUid, jsfwr: form.inputJsfwr, symj: form.inputSyMj };
}

export function righterFieldsFromForm(form: ParcelFormState): Doc {
	return {
		name: form.inputName,
		phone: form.inputPhone,
		idCard: storedIdCard(formIdCard(form.inputIdCard)),
		zjlx: form.inputZjlx,
		syrxm: form.inputSyrXm,
		skyh: form.inputSyrSkyh,
		skzh: form.inputSyrSkzh,
		fzbl: form.inputSyrFzbl,
		fj: storedAttachments(form.inputFj)
	};
}

export function righterFieldsFromView(view: RighterView): Doc {
	return {
		name: view.name,
		phone: view.phone,
		idCard: storedIdCard(view.idCard),
		zjlx: view.zjlx,
		syrxm: view.syr.syrXm,
		skyh: view.syr.syrSkyh,
		skzh: view.syr.syrSkzh,
		fzbl: view.syr.syrFzbl,
		fj: storedAttachments(view.fj)
	};
}

function certificateFields(source: Record<string, unknown>, schema: CertificateSchema, from: 'row' | 'form'): Doc {
	const doc: Doc = {};
	for (const field of schema.fields) {
		const value = source[field[from]];
		doc[field.stored] = field.kind === 'files' ? storedProofFiles(value) : value;
	}
	return doc;
}

export const lqzFieldsFromForm = (form: ParcelFormState) => certificateFields(form, LQZ, 'form');
export const bdcFieldsFromForm = (form: ParcelFormState) => certificateFields(form, BDC, 'form');
export const lqzFieldsFromView = (view: LqzView) => certificateFields(view, LQZ, 'row');
export const bdcFieldsFromView = (view: BdcView) => certificateFields(view, BDC, 'row');

/**
 * Sets an agreement's fields under the key set of the writing path. A document
 * that also holds the other set gets it too, so readers of either set never
 * see an older value than the one just saved.
 */
export function writeAgreement(doc: Doc, fields: AgreementFields, set: AgreementKeySet): Doc {
	const other = AGREEMENT_KEYS[set === 'form' ? 'list' : 'form'];
	const hasOther = (Object.values(other) as string[]).some((key) => has(doc, key));
	for (const keys of hasOther ? [AGREEMENT_KEYS[set], other] : [AGREEMENT_KEYS[set]]) {
		doc[keys.name] = fields.name;
		doc[keys.qsrq] = fields.qsrq;
		doc[keys.zzrq] = fields.zzrq;
		doc[keys.zmcl] = storedProofFiles(fields.zmcl);
	}
	return doc;
}

export const agreementFromForm = (entry: FormAgreement): AgreementFields => ({
	name: entry.inputXyMc,
	qsrq: entry.inputXyQsrq,
	zzrq: entry.inputXyZzrq,
	zmcl: entry.inputXyZmcl
});

export const agreementFromView = (entry: AgreementView): AgreementFields => ({
	name: text(entry.xyMc),
	qsrq: text(entry.xyQsrq),
	zzrq: text(entry.xyZzrq),
	zmcl: list<ProofFile>(entry.xyZmcl)
});

/** The user's message for the first required field an agreement lacks (name, both dates, a file), or null. */
export function agreementMissing(fields: AgreementFields): string | null {
	if (!fields.name.trim()) return '请输入协议名称';
	if (!fields.qsrq) return '请选择起始日期';
	if (!fields.zzrq) return '请选择终止日期';
	if (!fields.zmcl.length) return '请上传协议文件';
	return null;
}

// The fields of the two certificates, written once. The stored documents, the
// right holders' rows, the parcel forms, the list editor, the read views and
// the save's conflict questions are all made from these tables, so a field is
// added by adding one line here.
//
// Stored keys are what devices and the server hold: never rename one.

export type FieldKind =
	/** One line of text. */
	| 'text'
	/** A number with the certificate's unit field beside it. */
	| 'area'
	/** The area's unit; not a row of its own on screen. */
	| 'unit'
	| 'date'
	/** Several lines in the forms, one line in the list editor. */
	| 'lines'
	/** A choice between "单独所有" and "共有". */
	| 'share'
	/** The proof files (证明材料). */
	| 'files';

/** The input filter the list editor applies while the user types (the forms apply none). */
export type FieldFilter = 'alphanumeric' | 'numeric';

export interface CertificateField {
	/** Key in the stored certificate document. */
	stored: string;
	/** Key in the right holder's row (its `lqz` or `bdc`). */
	row: string;
	/** Key in the parcel forms' flat state. */
	form: string;
	label: string;
	kind: FieldKind;
	/** Kind `unit`: the unit a certificate starts with. */
	unit?: string;
	filter?: FieldFilter;
	/** The list editor's control, where it is not the forms' one. */
	listKind?: FieldKind;
	/** Shown without the red asterisk in the forms. */
	optional?: boolean;
	/**
	 * The attribute of an imported shapefile outline that fills the field. These
	 * are the names the files carry: like stored keys, never rename one.
	 */
	shapefile?: string;
}

export interface CertificateSchema {
	/** The right holder's document kind (`zjlx`) it describes. */
	zjlx: '林权证' | '不动产权证';
	/** The row's key that holds it. */
	key: 'lqz' | 'bdc';
	/** The row key of the stored document's `_id`. */
	idKey: 'lqzId' | 'bdcId';
	fields: readonly CertificateField[];
}

const f = (stored: string, row: string, form: string, label: string, kind: FieldKind = 'text', more: Partial<CertificateField> = {}): CertificateField => ({
	stored,
	row,
	form,
	label,
	kind,
	...more
});

export const LQZ: CertificateSchema = {
	zjlx: '林权证',
	key: 'lqz',
	idKey: 'lqzId',
	fields: [
		f('qzh', 'lqzQzh', 'inputLqzQzh', '权证号', 'text', { filter: 'alphanumeric', shapefile: '林权证' }),
		f('zdh', 'lqzZdh', 'inputLqzZdh', '宗地号', 'text', { filter: 'alphanumeric' }),
		f('mj', 'lqzMj', 'inputLqzMj', '面积', 'area', { filter: 'numeric', shapefile: '面积' }),
		f('mjdw', 'lqzMjUnit', 'inputLqzMjUnit', '面积单位', 'unit', { unit: '亩' }),
		f('ldSuoYouQuan', 'lqzLdSuoYouQuan', 'inputLqzLdSuoYouQuan', '林地所有权权利人', 'text', { shapefile: '林地所' }),
		f('lmSuoYouQuan', 'lqzLmSuoYouQuan', 'inputLqzLmSuoYouQuan', '森林或林木所有权权利人', 'text', { shapefile: '林木所' }),
		f('lmShiYongQuan', 'lqzLmShiYongQuan', 'inputLqzLmShiYongQuan', '森林或林木使用权权利人', 'text', { shapefile: '林木使' }),
		f('ldShiYongQuan', 'lqzLdShiYongQuan', 'inputLqzLdShiYongQuan', '林地使用权权利人', 'text', { shapefile: '林地使' }),
		f('zl', 'lqzZl', 'inputLqzZl', '坐落', 'text', { shapefile: '座落' }),
		f('xdm', 'lqzXdm', 'inputLqzXdm', '小地名', 'text', { shapefile: '小地名' }),
		f('zzrq', 'lqzZzrq', 'inputLqzZzrq', '终止日期', 'date', { shapefile: '终止日' }),
		f('szd', 'lqzSzD', 'inputLqzSzD', '四至-东', 'text', { shapefile: '东至' }),
		f('szn', 'lqzSzN', 'inputLqzSzN', '四至-南', 'text', { shapefile: '南至' }),
		f('szx', 'lqzSzX', 'inputLqzSzX', '四至-西', 'text', { shapefile: '西至' }),
		f('szb', 'lqzSzB', 'inputLqzSzB', '四至-北', 'text', { shapefile: '北至' }),
		f('zj', 'lqzZj', 'inputLqzZj', '注记', 'lines', { optional: true, shapefile: '备注' }),
		f('zmcl', 'lqzZmcl', 'inputLqzZmcl', '证明材料', 'files')
	]
};

export const BDC: CertificateSchema = {
	zjlx: '不动产权证',
	key: 'bdc',
	idKey: 'bdcId',
	fields: [
		f('bdcdydm', 'bdcDydm', 'inputBdcDydm', '不动产单元代码', 'text', { shapefile: 'BDCDYH' }),
		f('zddm', 'bdcZddm', 'inputBdcZddm', '宗地代码', 'text', { shapefile: 'ZDDM' }),
		f('mj', 'bdcMj', 'inputBdcMj', '面积', 'area', { shapefile: 'ZDMJ' }),
		f('mjdw', 'bdcMjUnit', 'inputBdcMjUnit', '面积单位', 'unit', { unit: '公顷', shapefile: 'MJDWNAME' }),
		f('suoYouQuanRen', 'bdcSuoYouQuan', 'inputBdcSuoYouQuan', '所有权人'),
		f('shiYongQuanRen', 'bdcShiYongQuan', 'inputBdcShiYongQuan', '使用权人'),
		f('zl', 'bdcZl', 'inputBdcZl', '坐落', 'text', { shapefile: 'ZL' }),
		f('xdm', 'bdcXdm', 'inputBdcXdm', '小地名'),
		f('zzrq', 'bdcZzrq', 'inputBdcZzrq', '终止日期', 'date', { listKind: 'text', shapefile: 'ZZSJ' }),
		f('zdszd', 'bdcZdSzD', 'inputBdcZdSzD', '宗地四至-东', 'text', { shapefile: 'ZDSZD' }),
		f('zdszn', 'bdcZdSzN', 'inputBdcZdSzN', '宗地四至-南', 'text', { shapefile: 'ZDSZN' }),
		f('zdszx', 'bdcZdSzX', 'inputBdcZdSzX', '宗地四至-西', 'text', { shapefile: 'ZDSZX' }),
		f('zdszb', 'bdcZdSzB', 'inputBdcZdSzB', '宗地四至-北', 'text', { shapefile: 'ZDSZB' }),
		f('gyqk', 'bdcGyqk', 'inputBdcGyqk', '共有情况', 'share'),
		f('bzsm', 'bdcBzsm', 'inputBdcBzsm', '备注说明', 'lines', { optional: true, shapefile: 'BZ' }),
		f('zmcl', 'bdcZmcl', 'inputBdcZmcl', '证明材料', 'files')
	]
};

export const CERTIFICATES = [LQZ, BDC] as const;

export const AREA_UNITS = ['亩', '公顷'];
export const SHARE_CHOICES = ['单独所有', '共有'];

const only = (schema: CertificateSchema, kind: FieldKind): CertificateField => schema.fields.find((field) => field.kind === kind)!;

/** The field that holds the certificate's area. */
export const areaField = (schema: CertificateSchema): CertificateField => only(schema, 'area');
/** The field that holds the certificate's area unit. */
export const unitField = (schema: CertificateSchema): CertificateField => only(schema, 'unit');
/** The field that holds the certificate's proof files. */
export const filesField = (schema: CertificateSchema): CertificateField => only(schema, 'files');

/** The fields that are rows on screen, in their order (the unit goes with its area). */
export const shownFields = (schema: CertificateSchema): CertificateField[] => schema.fields.filter((field) => field.kind !== 'unit');

/** The list editor's control of a field. */
export const listKind = (field: CertificateField): FieldKind => field.listKind ?? (field.kind === 'lines' ? 'text' : field.kind);

/** The shapefile attribute of each field an imported outline fills, with the field's key in `key`'s terms. */
export const shapefileAttributes = (schema: CertificateSchema, key: 'row' | 'form'): [attribute: string, key: string][] =>
	schema.fields.flatMap((field) => (field.shapefile === undefined ? [] : [[field.shapefile, field[key]] as [string, string]]));

/** Labels by stored key, for questions about stored documents. */
export const storedLabels = (schema: CertificateSchema): Record<string, string> =>
	Object.fromEntries(schema.fields.map((field) => [field.stored, field.label]));

import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import { vi } from 'vitest';
import { BDC, CERTIFICATES, listKind, LQZ, shownFields, storedLabels, unitField, type CertificateField, type CertificateSchema } from './certificateFields';
import ParcelListEditor from './editing/ParcelListEditor.svelte';
import { ListEdit, type ProjectHome } from './home/homeState.svelte';
import { BDC_SECTION, LQZ_SECTION } from './editing/formLayout';
import RighterBlocks from './home/RighterBlocks.svelte';
import { applyMapping } from './editing/listEditor';
import { FormOutline } from './editing/formOutline';
import {
	bdcFieldsFromForm,
	bdcFieldsFromView,
	buildRighterView,
	emptyFormState,
	fillFormFromRow,
	lqzFieldsFromForm,
	lqzFieldsFromView,
	newRighterView,
	type Doc,
	type ParcelView
} from './records';

// Stored keys are what every device and the server hold; they may never change.
const STORED = {
	林权证: 'qzh zdh mj mjdw ldSuoYouQuan lmSuoYouQuan lmShiYongQuan ldShiYongQuan zl xdm zzrq szd szn szx szb zj zmcl',
	不动产权证: 'bdcdydm zddm mj mjdw suoYouQuanRen shiYongQuanRen zl xdm zzrq zdszd zdszn zdszx zdszb gyqk bzsm zmcl'
};

/** A stored certificate whose every field holds its own value. */
function storedDoc(schema: CertificateSchema): Doc {
	const doc: Doc = { _id: `${schema.key}_1`, righterId: 'righter_1' };
	const value = (field: CertificateField) => {
		// Controls with choices hold one of them: the one that is not the default.
		if (field.kind === 'unit') return field.unit === '亩' ? '公顷' : '亩';
		if (field.kind === 'share') return '共有';
		if (field.kind === 'date') return '2030-06-30';
		if (field.kind === 'files') return [{ name: `${field.stored}.png`, url: `http://store/vqz/righter_1/${field.stored}.png` }];
		return `v-${field.stored}`;
	};
	for (const field of schema.fields) doc[field.stored] = value(field);
	return doc;
}

// The attributes shapefiles carry, each with the row key it fills: a file that
// imports today must fill the same fields whatever else of the schema changes.
const SHAPEFILE: Record<string, [attribute: string, row: string][]> = {
	林权证: [
		['林权证', 'lqzQzh'],
		['面积', 'lqzMj'],
		['林地所', 'lqzLdSuoYouQuan'],
		['林木所', 'lqzLmSuoYouQuan'],
		['林地使', 'lqzLdShiYongQuan'],
		['林木使', 'lqzLmShiYongQuan'],
		['座落', 'lqzZl'],
		['小地名', 'lqzXdm'],
		['终止日', 'lqzZzrq'],
		['东至', 'lqzSzD'],
		['南至', 'lqzSzN'],
		['西至', 'lqzSzX'],
		['北至', 'lqzSzB'],
		['备注', 'lqzZj']
	],
	不动产权证: [
		['BDCDYH', 'bdcDydm'],
		['ZDDM', 'bdcZddm'],
		['ZDMJ', 'bdcMj'],
		['MJDWNAME', 'bdcMjUnit'],
		['ZL', 'bdcZl'],
		['ZZSJ', 'bdcZzrq'],
		['ZDSZD', 'bdcZdSzD'],
		['ZDSZN', 'bdcZdSzN'],
		['ZDSZX', 'bdcZdSzX'],
		['ZDSZB', 'bdcZdSzB'],
		['BZ', 'bdcBzsm']
	]
};

const row = (righter: ReturnType<typeof buildRighterView>): ParcelView => ({
	projectId: 'p',
	parcelId: 'parcel_1',
	parcelPermission: 3,
	polygon: '',
	jUid: 'u1',
	jsfwr: '张三',
	symj: '',
	examineState: 0,
	rejectReason: '',
	quanShuRen: [righter],
	visiable: true,
	index: 1
});

const cases = CERTIFICATES.map((schema) => [schema.zjlx, schema] as const);
const fromForm = { lqz: lqzFieldsFromForm, bdc: bdcFieldsFromForm };
const fromView = { lqz: lqzFieldsFromView, bdc: bdcFieldsFromView };

describe.each(cases)('the %s fields', (kind, schema) => {
	const doc = storedDoc(schema);
	const righter = buildRighterView({ _id: 'righter_1', zjlx: kind }, { [schema.key]: doc, protocols: [] });
	const values = righter[schema.key] as Record<string, unknown>;

	it('keep their stored keys', () => {
		expect(schema.fields.map((f) => f.stored).join(' ')).toBe(STORED[kind]);
		expect(Object.keys(storedLabels(schema))).toHaveLength(schema.fields.length);
	});

	it('go from the stored document to the row, the form and back unchanged', () => {
		expect(values[schema.idKey]).toBe(doc._id);
		for (const field of schema.fields) expect(values[field.row], field.row).toEqual(doc[field.stored]);
		const form = fillFormFromRow(emptyFormState({ uid: 'u1', nickname: '张三' }), row(righter), righter);
		for (const field of schema.fields) expect(form[field.form], field.form).toEqual(doc[field.stored]);
		const { _id, righterId, ...stored } = doc;
		expect(fromForm[schema.key](form)).toEqual(stored);
		expect(fromView[schema.key](values)).toEqual(stored);
	});

	it('start empty in the form, the unit at its default', () => {
		const form = emptyFormState({ uid: 'u1', nickname: '张三' });
		for (const field of schema.fields) {
			const empty = field.kind === 'unit' ? field.unit : field.kind === 'files' ? [] : field.kind === 'share' ? '单独所有' : '';
			expect(form[field.form], field.form).toEqual(empty);
		}
		const missing = buildRighterView({ _id: 'righter_1', zjlx: kind }, { protocols: [] });
		expect(missing[schema.key]).toEqual({ [unitField(schema).row]: unitField(schema).unit, [`${schema.key}Zmcl`]: [] });
	});

	it('are the rows of the forms and of the parcel detail, in order', () => {
		const section = schema === LQZ ? LQZ_SECTION : BDC_SECTION;
		expect(section.map((s) => [s.caption, s.form, s.view, s.control, s.optional])).toEqual(
			shownFields(schema).map((f) => [f.label, f.form, f.row, f.kind, f.optional ?? false])
		);
	});

	it('are the rows of the read view, in order, each with its value', () => {
		const { container } = render(RighterBlocks, { props: { row: row(righter), righter, agreementKeys: 'list', onshowAttachments: () => {} } });
		const section = container.querySelectorAll('.section')[0];
		const shown = [...section.querySelectorAll('.field')].map((el) => [el.querySelector('.label')!.textContent, el.querySelector('.value, .files')!.textContent!.trim()]);
		expect(shown).toEqual(
			shownFields(schema).map((f) => [
				f.label,
				f.kind === 'area' ? `${values[f.row]}${values[unitField(schema).row]}` : f.kind === 'files' ? `${f.stored}.png` : values[f.row]
			])
		);
	});

	it('are the fields of the list editor, in order, each with its value and control', () => {
		const parcel = row(righter);
		const home = { keepDraft: vi.fn() } as unknown as ProjectHome;
		const { container } = render(ParcelListEditor, { props: { home, edit: new ListEdit(parcel.parcelId, parcel) } });
		const section = container.querySelector(`[data-testid="section-${schema.key}"]`)!;
		const shown = [...section.querySelectorAll('.field')].map((el) => {
			const label = el.querySelector('.label')!.textContent;
			const select = el.querySelector('select');
			if (el.querySelector('.files')) return [label, 'files', el.querySelector('.files')!.textContent!.trim()];
			if (el.querySelector('.date-picker-text')) return [label, 'date', el.querySelector('.date-picker-text')!.textContent];
			if (select && !el.querySelector('input')) return [label, 'share', select.value];
			const input = el.querySelector('input')!.value;
			return select ? [label, 'area', `${input}|${select.value}`] : [label, 'text', input];
		});
		expect(shown).toEqual(
			shownFields(schema).map((f) => {
				const kind = listKind(f);
				if (kind === 'files') return [f.label, kind, `${f.stored}.png`];
				if (kind === 'area') return [f.label, kind, `${values[f.row]}|${values[unitField(schema).row]}`];
				return [f.label, kind, values[f.row]];
			})
		);
	});
});

describe.each(cases)('an imported outline with %s attributes', (kind, schema) => {
	const table = SHAPEFILE[kind];
	const props = Object.fromEntries(table.map(([attribute], i) => [attribute, `a${i}`]));
	const filled = Object.fromEntries(table.map(([attribute, key]) => [key, props[attribute]]));

	it('fills in the list editor the fields its attributes name, and no other', () => {
		const holder = newRighterView(1);
		const before = { ...holder[schema.key] };
		applyMapping(holder, { ...props, LqzID: 'L1', 其他: 'x' }, kind);
		expect(holder.zjlx).toBe(kind);
		expect(holder[schema.key]).toEqual({ ...before, ...filled });
	});

	it('fills in the new-parcel form the same fields, real-estate ones only', () => {
		const form = emptyFormState({ uid: 'u1', nickname: '张三' });
		const before = { ...form };
		new FormOutline(true).take(form, { type: 'Feature', properties: { ...props, 其他: 'x' } });
		const expected = schema === BDC ? schema.fields.filter((f) => f.row in filled).map((f) => [f.form, filled[f.row]]) : [];
		const changed = schema.fields.filter((f) => form[f.form] !== before[f.form]).map((f) => [f.form, form[f.form]]);
		expect(changed).toEqual(expected);
	});
});

it('the two certificates have one area, one unit and one list of proofs each', () => {
	for (const schema of [LQZ, BDC]) {
		expect(schema.fields.filter((f) => f.kind === 'area')).toHaveLength(1);
		expect(schema.fields.filter((f) => f.kind === 'unit')).toHaveLength(1);
		expect(schema.fields.filter((f) => f.kind === 'files')).toHaveLength(1);
	}
});

// The captions and fields of the certificate sections, in the order the parcel
// forms and the parcel detail show them, as the certificate field tables give them.

import { AREA_UNITS, areaField, BDC, LQZ, SHARE_CHOICES, shownFields, unitField, type CertificateSchema, type FieldKind } from '../certificateFields';

export { AREA_UNITS, SHARE_CHOICES };

export type FieldControl = Exclude<FieldKind, 'unit'>;

export interface SectionField {
	caption: string;
	/** Key in the form state. */
	form: string;
	/** Key in the right holder's row view. */
	view: string;
	control: FieldControl;
	/** Shown without the red asterisk. */
	optional?: boolean;
}

const section = (schema: CertificateSchema): SectionField[] =>
	shownFields(schema).map((field) => ({
		caption: field.label,
		form: field.form,
		view: field.row,
		control: field.kind as FieldControl,
		optional: field.optional ?? false
	}));

export const LQZ_SECTION = section(LQZ);
export const BDC_SECTION = section(BDC);

/** The unit key that goes with a section's area, in the form state and in the row. */
export const AREA_UNIT: Record<string, string> = Object.fromEntries(
	[LQZ, BDC].flatMap((schema) => {
		const area = areaField(schema);
		const unit = unitField(schema);
		return [
			[area.form, unit.form],
			[area.row, unit.row]
		];
	})
);

const shown = (value: unknown) => (value === undefined || value === null ? '' : String(value));

/** An area and its unit joined by a blank; either alone when the other is missing. */
export const areaText = (area: unknown, unit: unknown): string => [shown(area), shown(unit)].filter((part) => part !== '').join(' ');

/** Any stored value as the detail shows it: absent values empty. */
export const valueText = shown;

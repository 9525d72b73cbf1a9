// The outline a parcel form takes from its embedded map, with the area that
// goes with it and, in the new-parcel form, the real-estate fields an imported
// shapefile feature carries.
import { applyOutline } from '../area';
import { BDC, shapefileAttributes } from '../certificateFields';
import { KIND_BDC, type ParcelFormState } from '../records';

/** Shapefile attribute -> form key of the real-estate certificate. */
export const BDC_ATTRIBUTES = shapefileAttributes(BDC, 'form');

type Outline = { type?: string; properties?: Record<string, unknown> | null } | null | undefined;

const attributeText = (value: unknown) => (value === undefined || value === null ? '' : String(value));

/**
 * Takes each outline the map reports into the form. The attributes of an
 * imported feature fill the real-estate fields once: the map reports the same
 * feature again after every edit of its shape, and what the user has typed
 * into those fields since the import must stay.
 */
export class FormOutline {
	private filledFrom: string | null = null;

	constructor(private readonly mapAttributes: boolean) {}

	take(form: ParcelFormState, outline: Outline): void {
		const feature = outline && outline.type === 'Feature' ? outline : null;
		const row = { polygon: form.inputPolygon, symj: form.inputSyMj };
		// A removed outline keeps the parcel's other properties and loses its geometry and area.
		applyOutline(row, feature);
		form.inputPolygon = row.polygon;
		form.inputSyMj = row.symj;
		if (!this.mapAttributes) return;
		// A feature imported again after its outline was removed is a new import.
		if (!feature) this.filledFrom = null;
		const properties = feature?.properties;
		if (!properties || !properties.BDCDYH) return;
		const source = JSON.stringify(BDC_ATTRIBUTES.map(([attribute]) => properties[attribute] ?? null));
		if (source === this.filledFrom) return;
		this.filledFrom = source;
		for (const [attribute, key] of BDC_ATTRIBUTES) form[key] = attributeText(properties[attribute]);
		form.inputZjlx = KIND_BDC;
	}
}

// The project's place in the area tree as the form holds it: for each level
// the name and code the record stores, from which the select's choice and the
// next level's list follow.
import type { AreaChoice, AreaNode, GeoPick, ProjectDoc } from './projectRules';

export interface AreaPlace {
	name: string;
	id: string | null;
}

export interface ProjectArea {
	province: AreaPlace;
	city: AreaPlace;
	county: AreaPlace;
}

export type AreaLevel = keyof ProjectArea;

const NONE: AreaPlace = { name: '', id: null };

/** The area a stored project names (nothing for a new one). */
export function areaOf(project: ProjectDoc): ProjectArea {
	const place = (name: string | undefined, id: string | null | undefined): AreaPlace => ({ name: name ?? '', id: id ?? null });
	return {
		province: place(project.province, project.provinceId),
		city: place(project.city, project.cityId),
		county: place(project.county, project.countyId)
	};
}

/** A node chosen at one level; the levels below it start over. */
export function chooseArea(area: ProjectArea, level: AreaLevel, node: AreaNode): ProjectArea {
	const place = { name: node.name, id: node.code };
	if (level === 'province') return { province: place, city: NONE, county: NONE };
	if (level === 'city') return { ...area, city: place, county: NONE };
	return { ...area, county: place };
}

/** The area a confirmed map point found; a missing county is stored without a code. */
export function areaOfPick(pick: GeoPick): ProjectArea {
	return {
		province: { name: pick.province, id: pick.provinceId },
		city: { name: pick.city, id: pick.cityId },
		county: { name: pick.county, id: pick.countyId || null }
	};
}

// One choice per place, so a select whose level did not change is handed the same value again.
const choices = new WeakMap<AreaPlace, AreaChoice | null>();

/** What a level's select shows: nothing until the level has a name. */
export function areaChoice(place: AreaPlace): AreaChoice | null {
	if (!choices.has(place)) choices.set(place, place.name ? { label: place.name, value: String(place.id ?? '') } : null);
	return choices.get(place) ?? null;
}

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { areaChoice, areaOf, areaOfPick, chooseArea, type ProjectArea } from './projectArea';
import { applyGeoPick, type AreaNode } from './projectRules';

const node = (name: string, code: string): AreaNode => ({ name, code, label: name, value: code, child: [] });
const names = (area: ProjectArea) => [area.province, area.city, area.county].map((place) => `${place.name}:${place.id}`);

describe('the project area in the form', () => {
	it('starts from what a stored project names, and from nothing for a new one', () => {
		expect(names(areaOf({ province: '云南省', provinceId: '530000', city: '昆明市', cityId: '530100' }))).toEqual([
			'云南省:530000',
			'昆明市:530100',
			':null'
		]);
		expect(names(areaOf({}))).toEqual([':null', ':null', ':null']);
	});

	it.each<[string, 'province' | 'city' | 'county', string[]]>([
		['a province starts the city and county over', 'province', ['四川省:510000', ':null', ':null']],
		['a city starts the county over', 'city', ['云南省:530000', '四川省:510000', ':null']],
		['a county changes only itself', 'county', ['云南省:530000', '昆明市:530100', '四川省:510000']]
	])('%s', (_, level, expected) => {
		const stored = areaOf({ province: '云南省', provinceId: '530000', city: '昆明市', cityId: '530100', county: '五华区', countyId: '530102' });
		expect(names(chooseArea(stored, level, node('四川省', '510000')))).toEqual(expected);
	});

	it('takes a map point without a county as one without its code', () => {
		const pick = applyGeoPick([], [102.7, 25], { code: 1, data: [{ name: '云南省', code: '530000' }, { name: '昆明市', code: '530100' }] })!;
		expect(names(areaOfPick(pick))).toEqual(['云南省:530000', '昆明市:530100', ':null']);
	});

	it('shows a level once it has a name, the same choice while it is unchanged', () => {
		const area = chooseArea(areaOf({}), 'province', node('云南省', '530000'));
		expect(areaChoice(area.province)).toEqual({ label: '云南省', value: '530000' });
		expect(areaChoice(area.city)).toBeNull();
		expect(areaChoice({ name: '', id: '530000' })).toBeNull();
		expect(areaChoice({ name: '云南省', id: null })).toEqual({ label: '云南省', value: '' });
		const later = chooseArea(area, 'city', node('昆明市', '530100'));
		expect(areaChoice(later.province)).toBe(areaChoice(area.province));
	});
});

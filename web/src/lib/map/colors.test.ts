import { describe, expect, it } from 'vitest';
import { expression } from '@maplibre/maplibre-gl-style-spec';
import {
	DEFAULT_COLOR,
	GROUP_COLOR,
	SELECTED_COLOR,
	colorExpression,
	initialColorConfig,
	moveHighlight,
	SELECTED_STATE,
	type FeatureStates
} from './colors';

// Evaluates the expression the way the renderer does, for a feature with this id and state.
function colourOf(expr: unknown, id: string, state: Record<string, unknown> = {}): string {
	const parsed = expression.createExpression(expr, {
		type: 'color',
		'property-type': 'data-driven',
		expression: { interpolated: false, parameters: ['zoom', 'feature', 'feature-state'] },
		transition: false
	} as never);
	if (parsed.result !== 'success') throw new Error(JSON.stringify(parsed.value));
	const c = parsed.value.evaluate({ zoom: 12 }, { type: 'Polygon', properties: { id } } as never, state) as {
		toString(): string;
	};
	return c.toString();
}

describe('colour expression', () => {
	it.each([
		['the selected parcel, also when in the group', 'a', { [SELECTED_STATE]: true }, SELECTED_COLOR],
		['a selected parcel outside the group', 'z', { [SELECTED_STATE]: true }, SELECTED_COLOR],
		["the technician's parcel", 'b', {}, GROUP_COLOR],
		["the technician's parcel once no longer selected", 'a', { [SELECTED_STATE]: false }, GROUP_COLOR],
		['any other parcel', 'z', {}, DEFAULT_COLOR]
	])('colours %s', (_name, id, state, colour) => {
		const config = initialColorConfig(['a', 'b']);
		expect(colourOf(colorExpression(config), id, state)).toBe(colour);
	});

	it('follows parcels appended to the group list later', () => {
		const ids: string[] = [];
		const config = initialColorConfig(ids);
		expect(colourOf(colorExpression(config), 'new')).toBe((DEFAULT_COLOR));
		ids.push('new');
		expect(colourOf(colorExpression(config), 'new')).toBe((GROUP_COLOR));
	});

	it('stays valid with no condition at all', () => {
		const config = initialColorConfig([]);
		config.groupMatches = [];
		expect(colourOf(colorExpression(config), 'x')).toBe((DEFAULT_COLOR));
	});
});

describe('moveHighlight', () => {
	/** The renderer's feature states, by source and id. */
	function states() {
		const held = new Map<string, Record<string, unknown>>();
		const key = (f: { source: string; id?: string | number }) => `${f.source}/${f.id}`;
		const map: FeatureStates = {
			setFeatureState: (f, state) => held.set(key(f), { ...held.get(key(f)), ...state }),
			removeFeatureState: (f, name) => {
				const state = { ...held.get(key(f)) };
				if (name) delete state[name];
				held.set(key(f), state);
			}
		};
		const selected = () => [...held].filter(([, s]) => s[SELECTED_STATE]).map(([k]) => k);
		return { map, selected };
	}

	// Odd ids live in one source, even ones in another.
	const sourceOf = (id: number) => (id % 2 ? 'p' : 'q');
	it.each([
		['to a feature of another source', 1, 2, ['q/2']],
		['to another feature of the same source', 1, 3, ['p/3']],
		['to the first one', null, 2, ['q/2']],
		['off', 1, null, []],
		['nowhere when it stays', 1, 1, ['p/1']]
	])('moves the selection %s', (_name, previous, next, selected) => {
		const { map, selected: shown } = states();
		if (previous !== null) map.setFeatureState({ source: sourceOf(previous), id: previous }, { [SELECTED_STATE]: true, other: 1 });
		expect(moveHighlight(map, sourceOf, previous, next)).toBe(next);
		expect(shown()).toEqual(selected);
	});
});

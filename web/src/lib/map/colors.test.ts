import { describe, expect, it } from 'vitest';
import { expression } from '@maplibre/maplibre-gl-style-spec';
import {
	DEFAULT_COLOR,
	GROUP_COLOR,
	SELECTED_COLOR,
	colorExpression,
	initialColorConfig,
	moveHighlight
} from './colors';

// Evaluates the expression the way the renderer does, for a feature with this id.
function colourOf(expr: unknown, id: string): string {
	const parsed = expression.createExpression(expr, {
		type: 'color',
		'property-type': 'data-driven',
		expression: { interpolated: false, parameters: ['zoom', 'feature'] },
		transition: false
	} as never);
	if (parsed.result !== 'success') throw new Error(JSON.stringify(parsed.value));
	const c = parsed.value.evaluate({ zoom: 12 }, { type: 'Polygon', properties: { id } } as never) as {
		toString(): string;
	};
	return c.toString();
}

describe('colour expression', () => {
	it('is a case expression: exact matches, then groups, then the default', () => {
		const config = initialColorConfig(['a', 'b']);
		config.exactMatches.s = SELECTED_COLOR;
		expect(colorExpression(config)).toEqual([
			'case',
			['==', ['get', 'id'], 's'],
			SELECTED_COLOR,
			['in', ['get', 'id'], ['literal', ['a', 'b']]],
			GROUP_COLOR,
			DEFAULT_COLOR
		]);
	});

	it.each([
		['the selected parcel, also when in the group', 'a', SELECTED_COLOR],
		["the technician's parcel", 'b', GROUP_COLOR],
		['any other parcel', 'z', DEFAULT_COLOR]
	])('colours %s', (_name, id, colour) => {
		const config = initialColorConfig(['a', 'b']);
		moveHighlight(config, null, 'a', true);
		expect(colourOf(colorExpression(config), id)).toBe((colour));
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
	it.each([
		['highlights the selection when there is a current outline', 'old', 's', true, 's', { s: SELECTED_COLOR }],
		['highlights nothing without a current outline', 'old', 's', false, null, {}],
		['highlights nothing without a selection', 'old', null, true, null, {}]
	])('%s', (_name, previous, selected, current, expected, matches) => {
		const config = initialColorConfig([]);
		config.exactMatches.old = SELECTED_COLOR;
		expect(moveHighlight(config, previous, selected, current)).toBe(expected);
		expect(config.exactMatches).toEqual(matches);
	});
});

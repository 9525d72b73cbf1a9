// Parcel colouring: the selection wins over the technician's group, and
// everything else gets the default colour. The selection is a state of the
// selected outline's feature rather than a part of the colour expression: a
// new expression has the renderer lay out every outline again, which takes a
// large project a good part of a second, while a feature's state is drawn
// with the next frame.
import type { ExpressionSpecification, FeatureIdentifier } from 'maplibre-gl';

export const SELECTED_COLOR = '#01A463';
export const GROUP_COLOR = '#FC973D';
export const DEFAULT_COLOR = '#0C1124';

export interface ParcelColorGroup {
	ids: string[];
	color: string;
}

/** The feature state that marks the selected outline. */
export const SELECTED_STATE = 'selected';

export interface ParcelColorConfig {
	groupMatches: ParcelColorGroup[];
	defaultColor: string;
}

/**
 * The group holds the caller's list itself, not a copy: parcels appended to
 * `currentJParcelIds` later are coloured at the next application.
 */
export function initialColorConfig(currentJParcelIds: string[]): ParcelColorConfig {
	return {
		groupMatches: [{ ids: currentJParcelIds, color: GROUP_COLOR }],
		defaultColor: DEFAULT_COLOR
	};
}

export function colorExpression(config: ParcelColorConfig): ExpressionSpecification {
	const branches: unknown[] = [['boolean', ['feature-state', SELECTED_STATE], false], SELECTED_COLOR];
	for (const group of config.groupMatches) {
		// A copy, so the expression does not change behind the renderer's back.
		branches.push(['in', ['get', 'id'], ['literal', [...group.ids]]], group.color);
	}
	return ['case', ...branches, config.defaultColor] as ExpressionSpecification;
}

/** The part of the renderer that keeps feature states. */
export interface FeatureStates {
	setFeatureState(feature: FeatureIdentifier, state: Record<string, unknown>): void;
	removeFeatureState(feature: FeatureIdentifier, key?: string): void;
}

/**
 * Moves the highlight from the feature `previous` to the feature `next` (null
 * for none); `source` names the source each id lives in. Returns the id now
 * highlighted.
 */
export function moveHighlight(
	map: FeatureStates,
	source: (id: number) => string,
	previous: number | null,
	next: number | null
): number | null {
	if (previous === next) return next;
	if (previous !== null) map.removeFeatureState({ source: source(previous), id: previous }, SELECTED_STATE);
	if (next !== null) map.setFeatureState({ source: source(next), id: next }, { [SELECTED_STATE]: true });
	return next;
}

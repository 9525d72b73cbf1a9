// Parcel colouring: the selection wins over the technician's group, and
// everything else gets the default colour.
import type { ExpressionSpecification } from 'maplibre-gl';

export const SELECTED_COLOR = '#01A463';
export const GROUP_COLOR = '#FC973D';
export const DEFAULT_COLOR = '#0C1124';

export interface ParcelColorGroup {
	ids: string[];
	color: string;
}

export interface ParcelColorConfig {
	exactMatches: Record<string, string>;
	groupMatches: ParcelColorGroup[];
	defaultColor: string;
}

/**
 * The group holds the caller's list itself, not a copy: parcels appended to
 * `currentJParcelIds` later are coloured at the next application.
 */
export function initialColorConfig(currentJParcelIds: string[]): ParcelColorConfig {
	return {
		exactMatches: {},
		groupMatches: [{ ids: currentJParcelIds, color: GROUP_COLOR }],
		defaultColor: DEFAULT_COLOR
	};
}

export function colorExpression(config: ParcelColorConfig): ExpressionSpecification {
	const branches: unknown[] = [];
	for (const [id, color] of Object.entries(config.exactMatches)) {
		branches.push(['==', ['get', 'id'], id], color);
	}
	for (const group of config.groupMatches) {
		// A copy, so the expression does not change behind the renderer's back.
		branches.push(['in', ['get', 'id'], ['literal', [...group.ids]]], group.color);
	}
	// "case" needs at least one condition; with none the default stands alone.
	if (branches.length === 0) return config.defaultColor as unknown as ExpressionSpecification;
	return ['case', ...branches, config.defaultColor] as ExpressionSpecification;
}

/**
 * Moves the highlight: the previously highlighted id leaves `exactMatches`; with
 * a current outline the selected id is highlighted. Returns the id now
 * highlighted (null for none).
 */
export function moveHighlight(
	config: ParcelColorConfig,
	previous: string | null,
	selectedParcelId: string | null,
	hasCurrentOutline: boolean
): string | null {
	if (previous !== null) delete config.exactMatches[previous];
	if (!hasCurrentOutline || selectedParcelId === null) return null;
	config.exactMatches[selectedParcelId] = SELECTED_COLOR;
	return selectedParcelId;
}

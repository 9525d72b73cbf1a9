// Which outline the editing tools may work on: the selected parcel's, and only
// for the user who drew it or the project's leader.
import type { Position } from 'geojson';
import { parcelIdOf } from './geometry';
import { insideOutline } from './tools/outlineEdit';
import type { OutlineFeature } from './undoHistory';

export interface EditAccessSource {
	polygons(): OutlineFeature[];
	selectedId(): string | null;
	userId(): unknown;
	leaderId(): unknown;
}

export interface EditAccess {
	selectedOutline(): OutlineFeature | null;
	permitted(outline: OutlineFeature): boolean;
	/** The selected outline when the click is inside it (not in a hole) and the user may change it. */
	clickedSelected(p: Position): OutlineFeature | null;
}

export function editAccess(source: EditAccessSource): EditAccess {
	const selectedOutline = () => {
		const id = source.selectedId();
		return id === null ? null : (source.polygons().find((p) => parcelIdOf(p) === id) ?? null);
	};
	/** The technician of the outline and the project leader may change it. */
	const permitted = (outline: OutlineFeature) => {
		const uid = source.userId();
		if (uid === undefined || uid === null || uid === '') return false;
		return outline.properties?.jUid === uid || source.leaderId() === uid;
	};
	return {
		selectedOutline,
		permitted,
		clickedSelected(p) {
			const outline = selectedOutline();
			return outline && insideOutline(outline, p) && permitted(outline) ? outline : null;
		}
	};
}

// Which outline the editing tools may work on: the selected parcel's, and only
// for the user who drew it or the project's leader.
import type { Position } from 'geojson';
import { sameUser, userIdOf } from '$lib/frame/userId';
import { parcelIdOf } from './geometry';
import { insideOutline } from './tools/outlineEdit';
import type { OutlineFeature } from './undoHistory';

export interface EditAccessSource {
	polygons(): OutlineFeature[];
	selectedId(): string | null;
	userId(): unknown;
	leaderId(): unknown;
	/** The outline the tools work on now. */
	current(): OutlineFeature | null;
}

export interface EditAccess {
	selectedOutline(): OutlineFeature | null;
	permitted(outline: OutlineFeature): boolean;
	/** The selected outline when the click is inside it (not in a hole) and the user may change it. */
	clickedSelected(p: Position): OutlineFeature | null;
}

export function editAccess(source: EditAccessSource): EditAccess {
	/**
	 * A new outline (drawn or imported, not stored yet, so without a parcel id)
	 * is the one being worked on; otherwise the selected parcel's.
	 */
	const selectedOutline = () => {
		const current = source.current();
		if (current && parcelIdOf(current) === null && source.polygons().includes(current)) return current;
		const id = source.selectedId();
		return id === null ? null : (source.polygons().find((p) => parcelIdOf(p) === id) ?? null);
	};
	/** The technician of the outline and the project leader may change it; a new outline is the user's own. */
	const permitted = (outline: OutlineFeature) => {
		const uid = source.userId();
		if (userIdOf(uid) === null) return false;
		if (parcelIdOf(outline) === null) return true;
		return sameUser(outline.properties?.jUid, uid) || sameUser(source.leaderId(), uid);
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

// The outlines the map shows and edits. One object is shared by the component
// and the editing controllers, so a set replaced whole (by a load, a restore or
// a geometry answer) is the one all of them see next. Plain arrays: the
// renderer gets them as they are.
import type { Feature, LineString, Position } from 'geojson';
import type { OutlineFeature, UndoSnapshot } from './undoHistory';

export class EditState {
	/** The parcel set shown on the map. */
	polygons: OutlineFeature[] = [];
	/** Outlines taken out of the parcel set while they are edited, and the sketch's shape preview. */
	auxPolygons: OutlineFeature[] = [];
	auxLines: Feature<LineString>[] = [];
	auxPoints: Position[] = [];
	currentEditPolygon: OutlineFeature | null = null;
	/** The outline the hole tool cuts into, once its first point is set. */
	holeTarget: OutlineFeature | null = null;

	/**
	 * Called before an outline of the parcel set is changed in place, so the undo
	 * history can keep its recorded form (the history shares unchanged outlines).
	 */
	onChanging: ((outline: OutlineFeature) => void) | null = null;

	changing(outline: OutlineFeature | null | undefined): void {
		if (outline) this.onChanging?.(outline);
	}

	/** The state as the history records it; the history copies what it must. */
	snapshot<Tool>(gisAction: Tool): UndoSnapshot<Tool> {
		const { auxPoints, auxLines, auxPolygons, polygons, currentEditPolygon } = this;
		return { gisAction, auxPoints, auxLines, auxPolygons, polygons, currentEditPolygon };
	}
}

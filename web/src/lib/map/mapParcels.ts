// The project's parcels on the map: loading them from the stores, following
// parcels changed, added or deleted by the page, and selecting the parcel the
// user works on. The
// component gives it the map's state and its own parts through the host.
import { nextTask } from '$lib/frame/tasks';
import type { EditState } from './editState';
import { boxCentre, parcelIdOf } from './geometry';
import { DRAWING_KEPT_TEXT, WORK_CANCELLED_TEXT } from './geometryPipeline';
import type { ParcelName } from './parcelLayers';
import type { GisTool } from './tools';
import { Latest, readersOver, readParcelOutlines, type ParcelReaders, type ReadParcels } from './parcels';
import { withParcelChanges, type OutlineFeature } from './undoHistory';
import { WEBGL2_MISSING_TEXT } from './webgl';

/** A parcel changed in the stores: its stored outline (none without a geometry), its name label and its number. */
export interface ParcelChange {
	id: string;
	outline: OutlineFeature | null;
	label: string;
	index: number;
}

export interface MapParcelsHost {
	state: EditState;
	names: { setAll(names: ParcelName[]): void; put(name: ParcelName): void; remove(id: string): void };
	history: { clear(): void; changeParcels(changed: ReadonlyMap<string, OutlineFeature | null>): void };
	/**
	 * Geometry work under way: a load makes an answer still on its way part of
	 * the loaded set, a selection drops it (naming the tool whose work it was).
	 */
	pipeline: { parcelsReplaced(): void; abandonPending(): string | null };
	/** How the stores are read when the page has not read the documents itself. */
	readers: ParcelReaders;
	projectId(): string | undefined;
	/** The renderer could not be made, so the map never loads. */
	webglMissing(): boolean;
	/** Settles once the map has loaded, or has learnt it will not. */
	loaded(): Promise<void>;
	hasMap(): boolean;
	/** The outline worked on was replaced in `state` (by its reloaded form, or none). */
	currentReplaced(): void;
	writeParcels(): void;
	/** The project's pin, shown while the project has no outlines. */
	pin: { shown(): boolean; show(): void; remove(): void };
	record(): void;
	tool(): GisTool | null;
	/** Turns the tool off, its sketch left to the caller. */
	setTool(tool: null): void;
	/** `choose` turns a tool off as its button would; `reset` leaves no hole target, vertex drag or long press behind. */
	session: { choose(tool: GisTool): void; reset(): void };
	sketch: { clear(): void };
	/** The parcel shown selected; the page's binding follows it. */
	select(id: string | null): void;
	setCurrent(outline: OutlineFeature | null): void;
	/** A parcel chosen in the list, brought into view when it is not. */
	showSelected(outline: OutlineFeature): void;
	/** Tells the page the parcel the user clicked on the map. */
	selected(id: string): void;
	/** The page's parcels, coloured as the project's own. */
	neighbourIds(): string[];
	view(): { getZoom(): number; zoomTo(zoom: number): void } | null;
	toastError(message: string): void;
}

/** Options of a selection: made by a click on the map (not brought into view), or of a parcel without an outline. */
export interface SelectOptions {
	inMap?: boolean;
	noGeometry?: boolean;
}

export class MapParcels {
	private readonly loads = new Latest();

	constructor(private readonly host: MapParcelsHost) {}

	/** Parcels whose outline is taken out of the set to be edited. */
	private underEdit(): Set<string | null> {
		return new Set<string | null>(this.host.state.auxPolygons.map(parcelIdOf).filter((id) => id !== null));
	}

	/**
	 * Loads the project's outlines and name markers; only the newest of overlapping
	 * loads is shown. `read` holds the documents when the page has just read them.
	 */
	async load(recordSnapshot = true, read?: ReadParcels): Promise<void> {
		const { host } = this;
		const edit = host.state;
		const projectId = host.projectId();
		if (!projectId) throw new Error('没有项目信息，无法加载地块');
		// Without a renderer the map never loads; waiting for it would never end.
		if (host.webglMissing()) throw new Error(WEBGL2_MISSING_TEXT);
		const isNewest = this.loads.start();
		const outlines = await readParcelOutlines(projectId, read ? readersOver(read) : host.readers);
		await host.loaded();
		if (host.webglMissing()) throw new Error(WEBGL2_MISSING_TEXT);
		// The map's load event has had its own work; the parcels get a task of their own.
		await nextTask();
		if (!isNewest() || !host.hasMap()) return;
		// An answer still on its way is finished work: it goes into the loaded set.
		host.pipeline.parcelsReplaced();
		// An outline under edit stays in the edit set; its stored form would show twice.
		const underEdit = this.underEdit();
		edit.polygons = outlines.map((parcel) => parcel.outline).filter((outline) => !underEdit.has(parcelIdOf(outline)));
		// The outline worked on is now the loaded one of its parcel.
		const currentId = parcelIdOf(edit.currentEditPolygon);
		if (currentId !== null && !underEdit.has(currentId)) {
			edit.currentEditPolygon = edit.polygons.find((p) => parcelIdOf(p) === currentId) ?? null;
			host.currentReplaced();
		}
		host.names.setAll(outlines.map(({ id, centre, index, label }) => ({ id, lng: centre[0], lat: centre[1], index, label })));
		// The highlight goes with a parcel that is gone, and moves to a reloaded outline.
		host.writeParcels();
		if (edit.polygons.length > 0 && host.pin.shown()) host.pin.remove();
		// Steps recorded on the earlier set would put back outlines the stores no longer hold.
		host.history.clear();
		if (recordSnapshot) host.record();
	}

	/**
	 * Some parcels changed in the stores (not their number or order): their
	 * outlines and names follow, the others stay as they are, so a change
	 * arriving in a large project does not load every outline again. An outline
	 * under edit stays in the edit set.
	 */
	update(changed: ParcelChange[]): void {
		const { host } = this;
		const edit = host.state;
		const underEdit = this.underEdit();
		const byId = new Map(changed.filter((c) => !underEdit.has(c.id)).map((c) => [c.id, c]));
		if (byId.size === 0) return;
		const currentId = parcelIdOf(edit.currentEditPolygon);
		const outlines = new Map([...byId].map(([id, change]) => [id, change.outline]));
		const polygons = withParcelChanges(edit.polygons, outlines, (outline) => outline, (outline) => outline);
		edit.polygons = polygons;
		if (currentId !== null && byId.has(currentId)) {
			edit.currentEditPolygon = polygons.find((p) => parcelIdOf(p) === currentId) ?? null;
			host.currentReplaced();
		}
		for (const change of byId.values()) {
			if (!change.outline) host.names.remove(change.id);
			else {
				const [lng, lat] = boxCentre(change.outline);
				host.names.put({ id: change.id, lng, lat, index: change.index, label: change.label });
			}
		}
		host.writeParcels();
		if (edit.polygons.length > 0 && host.pin.shown()) host.pin.remove();
		else if (edit.polygons.length === 0 && !host.pin.shown()) host.pin.show();
		// The steps recorded so far stay, with the changed parcels as they are now:
		// an edit in progress keeps its undo.
		host.history.changeParcels(outlines);
	}

	/** Loads the parcels without recording a step, then selects the parcel given. */
	async loadAndSelect(id: string): Promise<void> {
		await this.load(false);
		this.select(id);
	}

	/** Selects a parcel; -1 selects none. */
	select(id: string | number, { inMap = false, noGeometry = false }: SelectOptions = {}): void {
		const { host } = this;
		// A selection supersedes an answer still on its way (it would be reported for
		// the parcel selected now); the state from before the call goes back first.
		// A drawing stays as its sketch, so it can be finished again; other work is
		// dropped, and the user is told either way.
		const dropped = host.pipeline.abandonPending();
		const keepDrawing = dropped === 'draw';
		if (dropped) host.toastError(keepDrawing ? DRAWING_KEPT_TEXT : WORK_CANCELLED_TEXT);
		this.selectParcel(id, { inMap, noGeometry }, keepDrawing);
		// Steps recorded for the parcel selected before would be reported for this one.
		host.history.clear();
		host.record();
		if (inMap && id !== -1 && id !== '-1') host.selected(String(id));
	}

	private selectParcel(id: string | number, { inMap = false, noGeometry = false }, keepDrawing: boolean): void {
		const { host } = this;
		const currentTool = host.tool();
		if (id === -1 || id === '-1') {
			if (currentTool && !keepDrawing) host.session.choose(currentTool);
			host.select(null);
			host.writeParcels();
			return;
		}
		if (!keepDrawing) {
			host.setTool(null);
			host.sketch.clear();
		}
		host.session.reset();
		if (noGeometry) {
			host.setCurrent(null);
			return;
		}
		const outline = host.state.polygons.find((p) => parcelIdOf(p) === String(id));
		if (outline) {
			host.select(String(id));
			host.setCurrent(outline);
			if (!inMap) host.showSelected(outline);
		}
	}

	/** A parcel the page has just added: the outline shown belongs to it now. */
	add(id: string): void {
		const { host } = this;
		host.neighbourIds().push(id);
		host.setCurrent(null);
		// The outline shown belongs to the new parcel now; no step may report it elsewhere.
		host.history.clear();
		host.record();
		const view = host.view();
		if (view && view.getZoom() < 13) view.zoomTo(13);
	}

	/** A parcel deleted by the page: its outline and name go. */
	delete(id: string): void {
		const { host } = this;
		const edit = host.state;
		edit.polygons = edit.polygons.filter((p) => parcelIdOf(p) !== id);
		host.names.remove(id);
		host.writeParcels();
		if (edit.polygons.length === 0 && !host.pin.shown()) host.pin.show();
		host.history.clear();
		host.record();
	}
}

// The tools that ask the host's geometry library for their result (draw, hole,
// trim, expand, shapefile import and the overlap repair that follows a new or
// grown outline). Each call is a job: the state from before it is kept, an
// unusable answer puts it back, and an answer that arrives after the user moved
// on is dropped. While a job is pending, further editing is refused.
import { booleanIntersects } from '@turf/turf';
import type { Feature, Position } from 'geojson';
import type { EditState } from './editState';
import type { Sketch, SketchSource } from './sketch';
import type { GisTool } from './tools';
import { differenceArgs, holeArgs, isValidArgs, mergeArgs, overlapArgs, readShpArgs, sketchFeature } from './tools/geometryArgs';
import type { GeometryCommand } from './tools/hostCalls';
import { GeometryJobs, type GeometryJob } from './tools/jobs';
import { indexOfOutline } from './tools/outlineEdit';
import { parcelIdOf } from './geometry';
import { decideOutcome, FAR_IMPORT_TEXT, farFromProject, hostErrorText, INVALID_SHAPE_TEXT, type Outcome, type Reply, type ResultKind } from './tools/results';
import type { OutlineFeature, UndoSnapshot } from './undoHistory';

export const BUSY_TEXT = '正在计算图形，请稍候';
export const NO_EDITED_OUTLINE_TEXT = '当前无编辑中图形';
export const NO_INTERSECTION_TEXT = '当前图形与选中图形无交集';
export const READING_SHP_TEXT = '正在读取shp文件...';
/** A parcel was chosen while a drawing was being checked: it stays as a sketch to finish again. */
export const DRAWING_KEPT_TEXT = '地块已切换，所绘图形尚未保存，已保留为草图';
/** A parcel was chosen while other geometry work was being computed. */
export const WORK_CANCELLED_TEXT = '地块已切换，未完成的图形计算已取消';

type Snapshot = UndoSnapshot<GisTool | null>;

export interface GeometryPipelineHost<S = Snapshot> {
	state: EditState;
	sketch: Sketch;
	call(name: GeometryCommand, args: Record<string, unknown>): Promise<Reply>;
	/** The shell's open dialog: one path, or null when cancelled. */
	pickShapefile(): Promise<string | null>;
	/** The map's state as it is now, kept apart from what the map changes later. */
	snapshot(): S;
	/** Puts a kept state back on the map, its sketch markers too, without telling the page. */
	applyState(state: S): void;
	/** The tool ends once its shape is handed to the host. */
	clearTool(): void;
	/** A sketch point as it lands: snapped to a nearby vertex. */
	snap(p: Position): Position;
	write(source: SketchSource, features: Feature[]): void;
	writeParcels(): void;
	setCurrent(outline: OutlineFeature | null): void;
	/** Tells the page the outline it should store. */
	report(outline: OutlineFeature | null): void;
	record(): void;
	toastError(message: string): void;
	/** A message the user should have time to read. */
	notify(message: string): void;
	/** Asks the user; true to go on. */
	confirm(message: string): Promise<boolean>;
	/** The project's place, which imported outlines are expected near. */
	projectLngLat(): [number, number] | null;
	loading: { show(text: string): void; hide(): void };
	/** Brings [west, south, east, north] into view, unless it is already. */
	fitBounds(bounds: [number, number, number, number]): void;
}

/** The answer of an import, to be vetted by the user before it is applied. */
type Vet = (outcome: Outcome & { kind: 'applied' }) => Promise<boolean>;

/** The tools whose finished work a job carries. */
export type JobTool = 'draw' | 'hole' | 'trim' | 'expand' | 'import';

type Saved<S> = {
	state: S;
	holeIndex: number;
	tool: JobTool;
	/** The parcel set was loaded afresh while the call was out: the answer goes into the new set. */
	rebased: boolean;
};

/** The outline replaces the one of the same parcel in the set, or joins it. */
function mergeById(polygons: OutlineFeature[], outline: OutlineFeature | null): OutlineFeature[] {
	if (!outline) return polygons;
	const id = parcelIdOf(outline);
	const at = id === null ? -1 : polygons.findIndex((p) => parcelIdOf(p) === id);
	return at >= 0 ? polygons.map((p, i) => (i === at ? outline : p)) : [...polygons, outline];
}

export class GeometryPipeline<S = Snapshot> {
	private readonly jobs = new GeometryJobs<Saved<S>>();

	constructor(private readonly host: GeometryPipelineHost<S>) {}

	private get state() {
		return this.host.state;
	}

	locked(): boolean {
		return this.jobs.pending !== null;
	}

	/** Stepping through the history supersedes whatever answer is still on its way; nothing is put back. */
	cancel(): void {
		this.jobs.cancel();
	}

	/**
	 * Drops a pending job because the user moved on, putting the state from before
	 * the call back first. Returns the tool whose work was dropped, or null.
	 */
	abandonPending(): JobTool | null {
		const job = this.jobs.cancel();
		if (!job) return null;
		this.host.loading.hide();
		this.putBack(job.saved);
		return job.saved.tool;
	}

	/**
	 * The parcel set is being replaced by a fresh load. A pending answer is still
	 * the user's finished work: it goes into the new set when it arrives.
	 */
	parcelsReplaced(): void {
		const job = this.jobs.pending;
		if (job) job.saved.rebased = true;
	}

	/** Starts a host job, keeping the state to put back if its answer is unusable. */
	private begin(tool: JobTool): GeometryJob<Saved<S>> {
		const { state } = this;
		const holeIndex = state.holeTarget ? state.polygons.indexOf(state.holeTarget) : -1;
		return this.jobs.begin({ state: this.host.snapshot(), holeIndex, tool, rebased: false });
	}

	private putBack(saved: Saved<S>): void {
		const { state, host } = this;
		// After a fresh load the loaded set stands; only the sketch and the tool come back.
		const loaded = saved.rebased ? state.polygons : null;
		host.applyState(saved.state);
		if (loaded) {
			const current = state.currentEditPolygon;
			const id = parcelIdOf(current);
			const inEdit = current !== null && state.auxPolygons.includes(current);
			state.polygons = loaded;
			host.writeParcels();
			host.setCurrent(inEdit ? current : id === null ? null : (loaded.find((p) => parcelIdOf(p) === id) ?? null));
			state.holeTarget = null;
			return;
		}
		state.holeTarget = saved.holeIndex >= 0 ? (state.polygons[saved.holeIndex] ?? null) : null;
	}

	private async settle(job: GeometryJob<Saved<S>>, kind: ResultKind, reply: Reply, source: OutlineFeature | null, vet?: Vet): Promise<void> {
		const decide = () => decideOutcome({ kind, reply, current: job.isCurrent(), polygons: this.state.polygons, source });
		let outcome = decide();
		if (vet && outcome.kind === 'applied') {
			const accepted = await vet(outcome);
			// Asking took the user's time: they may have moved on meanwhile.
			if (!job.isCurrent()) return;
			if (!accepted) {
				this.jobs.finish(job);
				this.putBack(job.saved);
				return;
			}
			// The parcel set may have been loaded afresh while the user was asked.
			outcome = decide();
		}
		if (outcome.kind === 'applied' && job.saved.rebased) outcome.polygons = mergeById(this.state.polygons, outcome.current);
		this.apply(job, outcome);
	}

	private apply(job: GeometryJob<Saved<S>>, outcome: Outcome): void {
		const { state, host } = this;
		if (outcome.kind === 'stale') return;
		if (outcome.kind === 'rollback') {
			this.jobs.finish(job);
			if (outcome.log) console.warn(outcome.log);
			this.putBack(job.saved);
			host.toastError(outcome.message);
			return;
		}
		state.polygons = outcome.polygons;
		state.holeTarget = null;
		if (outcome.notice) host.notify(outcome.notice);
		if (outcome.repair) {
			state.currentEditPolygon = outcome.current;
			host.writeParcels();
			void this.repairOverlaps(job);
			return;
		}
		if (outcome.bounds) host.fitBounds(outcome.bounds);
		else console.warn('计算出的边界无效:', outcome.rawBounds);
		host.setCurrent(outcome.current);
		host.report(state.currentEditPolygon);
		host.record();
		this.jobs.finish(job);
	}

	/** The newest outline goes first so the repair cuts the overlaps out of the others. */
	private async repairOverlaps(job: GeometryJob<Saved<S>>): Promise<void> {
		this.state.polygons.reverse();
		this.host.writeParcels();
		const reply = await this.host.call('check_and_fix_overlapped', overlapArgs(this.state.polygons));
		await this.settle(job, 'fixOverlap', reply, null);
	}

	/** Ends a draw sketch: a valid shape joins the parcel set and the overlaps are repaired. */
	async drawFinish(p: Position): Promise<void> {
		const { state, host } = this;
		if (state.currentEditPolygon || state.auxPoints.length < 2) return;
		const shape = sketchFeature([...state.auxPoints, host.snap(p)]);
		const job = this.begin('draw');
		const reply = await host.call('is_valid', isValidArgs(shape));
		if (!job.isCurrent()) return;
		if (reply.status === 'failed') {
			this.jobs.finish(job);
			return host.toastError(hostErrorText(reply.error));
		}
		if (reply.value !== true) {
			this.jobs.finish(job);
			host.toastError(INVALID_SHAPE_TEXT);
			return host.sketch.clear();
		}
		state.polygons.push(shape as OutlineFeature);
		host.sketch.clear();
		host.clearTool();
		void this.repairOverlaps(job);
	}

	/** Ends a hole sketch: the host cuts it out of the target outline. */
	async holeFinish(p: Position): Promise<void> {
		const { state, host } = this;
		const target = state.holeTarget;
		if (!target || state.auxPoints.length < 2) return;
		const job = this.begin('hole');
		state.auxPolygons.push(sketchFeature([...state.auxPoints, p]) as OutlineFeature);
		host.write('aux-polygons', state.auxPolygons);
		const reply = await host.call('polygon_hole', holeArgs(target, state.auxPolygons));
		if (job.isCurrent()) host.sketch.clear();
		await this.settle(job, 'hole', reply, target);
	}

	/** Ends a freehand line: the current outline less (trim) or joined with (expand) its shape. */
	async freehandFinish(tool: 'trim' | 'expand'): Promise<void> {
		const { state, host } = this;
		host.clearTool();
		const outline = state.currentEditPolygon;
		const points = state.auxPoints;
		host.sketch.clear();
		if (!outline) return host.toastError(NO_EDITED_OUTLINE_TEXT);
		if (points.length < 3) return host.toastError(INVALID_SHAPE_TEXT);
		const shape = sketchFeature(points);
		const job = this.begin(tool);
		if (tool === 'expand') {
			const valid = await host.call('is_valid', isValidArgs(shape));
			if (!job.isCurrent()) return;
			if (valid.status === 'failed' || valid.value !== true) {
				this.jobs.finish(job);
				return host.toastError(valid.status === 'failed' ? hostErrorText(valid.error) : INVALID_SHAPE_TEXT);
			}
		}
		if (!booleanIntersects(shape, outline)) {
			this.jobs.finish(job);
			return host.toastError(NO_INTERSECTION_TEXT);
		}
		const at = indexOfOutline(state.polygons, outline);
		if (at >= 0) state.polygons.splice(at, 1);
		state.auxPolygons = [outline, shape as OutlineFeature];
		host.writeParcels();
		host.sketch.write();
		const reply =
			tool === 'trim'
				? await host.call('difference', differenceArgs(outline, shape))
				: await host.call('merge_multi_polygon', mergeArgs(outline, shape));
		if (!job.isCurrent()) return;
		state.auxPolygons = [];
		host.write('aux-polygons', state.auxPolygons);
		await this.settle(job, tool, reply, outline);
	}

	/** Shapefile import: the shell's open dialog, then the host reads the file. */
	async importShapefile(): Promise<void> {
		const { state, host } = this;
		if (state.currentEditPolygon || this.locked()) return;
		let path: string | null;
		try {
			path = await host.pickShapefile();
		} catch (error) {
			host.toastError(hostErrorText(error));
			return;
		}
		if (!path || state.currentEditPolygon || this.locked()) return;
		const job = this.begin('import');
		host.loading.show(READING_SHP_TEXT);
		let reply: Reply;
		try {
			reply = await host.call('read_shp', readShpArgs(path));
		} finally {
			host.loading.hide();
		}
		await this.settle(job, 'readShp', reply, null, async ({ current }) => {
			// An outline far from the project is mostly a wrong file: it goes in only when the user says so.
			const km = current ? farFromProject(current, host.projectLngLat()) : null;
			return km === null || (await host.confirm(FAR_IMPORT_TEXT(km)));
		});
	}
}

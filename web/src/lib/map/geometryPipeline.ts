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
import { decideOutcome, hostErrorText, INVALID_SHAPE_TEXT, type Outcome, type Reply, type ResultKind } from './tools/results';
import type { OutlineFeature, UndoSnapshot } from './undoHistory';

export const BUSY_TEXT = '正在计算图形，请稍候';
export const NO_EDITED_OUTLINE_TEXT = '当前无编辑中图形';
export const NO_INTERSECTION_TEXT = '当前图形与选中图形无交集';
export const READING_SHP_TEXT = '正在读取shp文件...';

type Snapshot = UndoSnapshot<GisTool | null>;

export interface GeometryPipelineHost {
	state: EditState;
	sketch: Sketch;
	call(name: GeometryCommand, args: Record<string, unknown>): Promise<Reply>;
	/** The shell's open dialog: one path, or null when cancelled. */
	pickShapefile(): Promise<string | null>;
	snapshot(): Snapshot;
	/** Puts a recorded state back on the map without telling the page. */
	applyState(state: Snapshot, options: { sketchMarkers: boolean }): void;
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
	loading: { show(text: string): void; hide(): void };
	fitBounds(bounds: [number, number, number, number]): void;
}

type Saved = { state: Snapshot; holeIndex: number };

export class GeometryPipeline {
	private readonly jobs = new GeometryJobs<Saved>();

	constructor(private readonly host: GeometryPipelineHost) {}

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

	/** Drops a pending job because the user moved on, putting its outline back first. */
	abandonPending(): void {
		const job = this.jobs.cancel();
		if (job) {
			this.host.loading.hide();
			this.putBack(job.saved);
		}
	}

	/** Starts a host job, keeping the state to put back if its answer is unusable. */
	private begin(): GeometryJob<Saved> {
		const { state } = this;
		const saved = structuredClone(this.host.snapshot());
		return this.jobs.begin({ state: saved, holeIndex: state.holeTarget ? state.polygons.indexOf(state.holeTarget) : -1 });
	}

	private putBack(saved: Saved): void {
		this.host.applyState(structuredClone(saved.state), { sketchMarkers: true });
		this.state.holeTarget = saved.holeIndex >= 0 ? (this.state.polygons[saved.holeIndex] ?? null) : null;
	}

	private settle(job: GeometryJob<Saved>, kind: ResultKind, reply: Reply, source: OutlineFeature | null): void {
		this.apply(job, decideOutcome({ kind, reply, current: job.isCurrent(), polygons: this.state.polygons, source }));
	}

	private apply(job: GeometryJob<Saved>, outcome: Outcome): void {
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
		if (outcome.notice) host.toastError(outcome.notice);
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
	private async repairOverlaps(job: GeometryJob<Saved>): Promise<void> {
		this.state.polygons.reverse();
		this.host.writeParcels();
		const reply = await this.host.call('check_and_fix_overlapped', overlapArgs(this.state.polygons));
		this.settle(job, 'fixOverlap', reply, null);
	}

	/** Ends a draw sketch: a valid shape joins the parcel set and the overlaps are repaired. */
	async drawFinish(p: Position): Promise<void> {
		const { state, host } = this;
		if (state.currentEditPolygon || state.auxPoints.length < 2) return;
		const shape = sketchFeature([...state.auxPoints, host.snap(p)]);
		const job = this.begin();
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
		const job = this.begin();
		state.auxPolygons.push(sketchFeature([...state.auxPoints, p]) as OutlineFeature);
		host.write('aux-polygons', state.auxPolygons);
		const reply = await host.call('polygon_hole', holeArgs(target, state.auxPolygons));
		if (job.isCurrent()) host.sketch.clear();
		this.settle(job, 'hole', reply, target);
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
		const job = this.begin();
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
		this.settle(job, tool, reply, outline);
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
		const job = this.begin();
		host.loading.show(READING_SHP_TEXT);
		let reply: Reply;
		try {
			reply = await host.call('read_shp', readShpArgs(path));
		} finally {
			host.loading.hide();
		}
		this.settle(job, 'readShp', reply, null);
	}
}

// Host geometry calls in flight. Their answers are applied only while nothing
// newer happened: undo, redo, a selection or a reload cancel the job, and the
// map refuses further editing while one is pending, so an answer can never be
// applied on top of newer work.
export interface GeometryJob<Saved> {
	/** The map's state from before the call, to put back when the call fails. */
	readonly saved: Saved;
	isCurrent(): boolean;
}

export class GeometryJobs<Saved> {
	private generation = 0;
	private active: GeometryJob<Saved> | null = null;

	begin(saved: Saved): GeometryJob<Saved> {
		const ticket = ++this.generation;
		const job: GeometryJob<Saved> = { saved, isCurrent: () => ticket === this.generation };
		this.active = job;
		return job;
	}

	/** The job ended (answer applied or put back). */
	finish(job: GeometryJob<Saved>): void {
		if (this.active === job) this.active = null;
	}

	get pending(): GeometryJob<Saved> | null {
		return this.active && this.active.isCurrent() ? this.active : null;
	}

	/** Drops the pending job; its answer will be ignored. Returns it so the caller can put its state back. */
	cancel(): GeometryJob<Saved> | null {
		const job = this.pending;
		this.generation++;
		this.active = null;
		return job;
	}
}

// The project home's two kinds of parcel edit: one open in the parcel list
// (a draft of the whole row) and the edit form's (one holder at a time). Each
// is bound to its parcel's id and keeps the row as stored when it began (its
// base), which a save merges against (`parcelSave.ts`).
import { copyData, sameData } from '$lib/frame/sameData';
import { RunningWork } from '../editing/listEditor';
import type { RemovedFile } from '../listFiles';
import type { Doc, ParcelFormState, ParcelView, RighterView } from '../records';

/** An open edit of a parcel in the parcel list. */
export class ListEdit {
	/** The draft: a deep copy of the row that the editor changes. */
	draft = $state() as ParcelView;
	/** The right holder the editor shows. */
	shown = $state(0);
	/** The parcel is no longer stored (deleted elsewhere). */
	gone = $state(false);
	/** File reads and uploads still running; the save waits for them. */
	readonly work = new RunningWork();
	/** Documents this edit created itself before its save, by id (see `parcelSave.ts`). */
	readonly created = new Map<string, Doc>();
	/** The user was told that the parcel changed elsewhere. */
	toldChanged = false;
	/** Puts what the editor holds apart from the draft (a dialog's entries) into it; run before a save. */
	flush: (() => void) | null = null;
	/** Files removed in the editor that the stored records point to: deleted once a save has dropped them. */
	readonly removedFiles: RemovedFile[] = [];
	/** Holders this edit stored itself (so their files had an owner) and the user removed again: they go with the save. */
	readonly dropped: string[] = [];

	constructor(
		readonly parcelId: string,
		/** The row as stored when the edit began. */
		readonly base: ParcelView,
		draft: ParcelView = copyData(base),
		shown = 0
	) {
		this.draft = draft;
		this.shown = shown;
	}

	get righter(): RighterView | undefined {
		const holders = this.draft.quanShuRen;
		return holders[Math.min(this.shown, holders.length - 1)];
	}

	/** Whether the draft holds anything the base does not. */
	get dirty(): boolean {
		return !sameData($state.snapshot(this.draft), this.base);
	}
}

/** The edit form's parcel (mode 4): the row it began from and the holders its tabs show. */
export class FormEdit {
	holders = $state([]) as RighterView[];
	readonly created = new Map<string, Doc>();
	/** The form as filled, to tell whether the user changed it. */
	filled: ParcelFormState | null = null;

	constructor(
		readonly parcelId: string,
		public base: ParcelView
	) {
		this.holders = copyData(base.quanShuRen);
	}
}

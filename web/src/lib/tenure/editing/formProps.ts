// What the ownership panel hands to both parcel forms.
import type { Component } from 'svelte';
import type { FileKind } from '../documents';
import type { ParcelFormState } from '../records';

export interface FormRoutines {
	handleFileChange: (kind: FileKind, event: Event) => unknown;
	handlerChangeMjUnit: (kind: 0 | 1, event: Event) => unknown;
	deleteZmcl: (kind: 0 | 1 | 2 | 3 | 4, index: number, agreementIndex?: number) => unknown;
	/** Resolves false when the save did not complete; the form then stays as it is. */
	saveItem: (kind: 0 | 1 | 2) => Promise<boolean | void> | boolean | void;
}

export interface CommonFormProps extends FormRoutines {
	/** The panel's form state; the form writes its fields. */
	inputData: ParcelFormState;
	projectInfo: Record<string, unknown> | null;
	MapCompose?: Component<any, any>;
	uploadIcon?: string;
	expandIcon?: string;
	picIcon?: string;
	fjIcon?: string;
	delete2Icon?: string;
	closeIcon?: string;
	onshowXyUploadDialog?: () => void;
}

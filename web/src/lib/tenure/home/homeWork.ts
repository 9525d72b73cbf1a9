// What the project home's jobs (storing a new parcel, the forms' saves,
// deleting) take from the home: its project, user, stores and services, and
// its rows, read again after they wrote. The home stays their only owner.
import { fileFailureMessage } from '../documents';
import type { FileOutcome } from '../formFiles';
import type { TenureStores } from '../load';
import type { ParcelView, ProjectRoles, SignedInUser } from '../records';
import type { TenureServices } from '../services';

export interface HomeWork {
	readonly projectId: string;
	readonly user: SignedInUser;
	readonly stores: TenureStores;
	readonly services: TenureServices;
	/** The project record as last read (its roles decide a row's permission). */
	readonly projectInfo: ProjectRoles | null;
	/** The home's rows as they stand now. */
	readonly rows: readonly ParcelView[];
	/** Reads parcels again into the home's rows. */
	refreshParcels(parcelIds: readonly string[]): Promise<void>;
	rowOf(parcelId: string | null): ParcelView | null;
}

export function mergeOutcome(into: FileOutcome, from: FileOutcome): void {
	into.failedUploads.push(...from.failedUploads);
	into.failedDeletes.push(...from.failedDeletes);
}

export function reportFiles(services: TenureServices, outcome: FileOutcome): void {
	if (outcome.failedDeletes.length) services.report(fileFailureMessage('删除', outcome.failedDeletes));
	if (outcome.failedUploads.length) services.report(fileFailureMessage('上传', outcome.failedUploads));
}

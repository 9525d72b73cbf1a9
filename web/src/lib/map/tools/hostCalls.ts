// The geometry commands go through the host bridge; a refusal or failure comes
// back as a value so the map decides what to do with it in one place.
import { invoke, openDialog } from '$lib/frame/host';
import type { Reply } from './results';

export type GeometryCommand =
	| 'is_valid'
	| 'difference'
	| 'merge_multi_polygon'
	| 'polygon_hole'
	| 'check_and_fix_overlapped'
	| 'read_shp';

export async function callGeometry(name: GeometryCommand, args: Record<string, unknown>): Promise<Reply> {
	try {
		return { status: 'answered', value: await invoke(name, args) };
	} catch (error) {
		return { status: 'failed', error };
	}
}

/** One shapefile path from the shell's open dialog, or null when cancelled. */
export async function pickShapefile(): Promise<string | null> {
	const chosen = await openDialog({ multiple: false, directory: false });
	if (Array.isArray(chosen)) return chosen[0] ?? null;
	return chosen || null;
}

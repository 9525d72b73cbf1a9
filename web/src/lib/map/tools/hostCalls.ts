// The geometry commands go through the host bridge; a refusal or failure comes
// back as a value so the map decides what to do with it in one place.
import { invoke, openDialog, type HostCommand } from '$lib/frame/host';
import type { Reply } from './results';

/** The host commands the map asks; names from the host's own command table. */
export const GEOMETRY_COMMANDS = [
	'is_valid',
	'difference',
	'merge_multi_polygon',
	'polygon_hole',
	'check_and_fix_overlapped',
	'read_shp'
] as const satisfies readonly HostCommand[];

export type GeometryCommand = (typeof GEOMETRY_COMMANDS)[number];

export async function callGeometry(name: GeometryCommand, args: Record<string, unknown>): Promise<Reply> {
	try {
		return { status: 'answered', value: await invoke(name, args) };
	} catch (error) {
		return { status: 'failed', error };
	}
}

/** Where the file dialog of the next import opens: the folder of the last file imported. */
export const SHP_FOLDER_KEY = 'shp_import_folder';
export const SHP_DIALOG_TITLE = '导入shp文件';
/** The shapefile's own type first, so the dialog lists only those at first. */
export const SHP_FILTERS = [
	{ name: 'Shapefile 文件', extensions: ['shp'] },
	{ name: '所有文件', extensions: ['*'] }
];

/** The folder of a path, with its separator (Windows' or POSIX'), so the dialog takes it as a folder. */
export function folderOf(path: string): string {
	return path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** One shapefile path from the shell's open dialog, or null when cancelled. */
export async function pickShapefile(storage: Pick<Storage, 'getItem' | 'setItem'> = localStorage): Promise<string | null> {
	const folder = storage.getItem(SHP_FOLDER_KEY);
	const chosen = await openDialog({
		title: SHP_DIALOG_TITLE,
		multiple: false,
		directory: false,
		filters: SHP_FILTERS,
		...(folder ? { defaultPath: folder } : {})
	});
	const path = (Array.isArray(chosen) ? chosen[0] : chosen) || null;
	if (path && folderOf(path)) storage.setItem(SHP_FOLDER_KEY, folderOf(path));
	return path;
}

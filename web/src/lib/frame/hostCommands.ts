// Generated from the host's command table (lib/core/command_table.cpp and the
// failure codes of lib/core/command.h) by tenurist_host_table; the build fails
// when this file no longer matches them. Do not edit: after changing the table,
// run `cmake --build build --target update_host_commands`.

/** The host commands and their argument keys in reading order; an optional key's kind ends in "?". */
export const HOST_COMMANDS = {
	read_shp: { szFilePath: 'string', nEpsg: 'int32?' },
	line_split_polygon: { szSplitLine: 'string', szMultiPolygon: 'string' },
	line_split_polygon_with_attributes: { szSplitLine: 'string', szMultiPolygon: 'string' },
	merge_polygon: { szPolygon1: 'string', szPolygon2: 'string', dTolerance: 'number?' },
	merge_multi_polygon: { szPolygon1: 'string', dTolerance: 'number?' },
	clip_shp: { szShpFile: 'string', szClipPolygon: 'string', bFixInvalid: 'boolean?' },
	buffer_square: { szGeometry: 'string', dDistance: 'number' },
	buffer_round: { szGeometry: 'string', dDistance: 'number', nQuadSegs: 'int32' },
	polygon_hole: { szPolygon1: 'string', szPolygon2: 'string' },
	polygon_hole_line_square: { szPolygon: 'string', szLine: 'string', width: 'int32' },
	polygon_hole_line_round: { szPolygon: 'string', szLine: 'string', width: 'int32', nQuadSegs: 'int32?' },
	polygon_hole_with_attributes: { szBeHoled: 'string', szHoler: 'string' },
	join_polygon: { szFilePath: 'string', szClipper: 'string', szExistsPolygon: 'string', bFixInvalid: 'boolean' },
	merge_shp_file: { szSrcFile: 'string', szMergeFile: 'string', szClipper: 'string', bFixInvalid: 'boolean?', bSplitMultiPolygon: 'boolean?' },
	intersection: { szGeometry1: 'string', szGeometry2: 'string' },
	fill_hold_around: { szGeometry: 'string', dTolerance: 'number' },
	check_and_fix_overlapped: { szGeometries: 'string', bFix: 'boolean', dFixAreaThreshold: 'number' },
	check_and_fix_blank: { szGeometries: 'string', bFix: 'boolean', dFixAreaThreshold: 'number', dTolerance: 'number' },
	pub_encrypt: { szData: 'string', szPubkeyFile: 'string' },
	add_proj_search_path: { szPath: 'string' },
	get_app_version: {},
	get_device_info: {},
	upload_file: { szObjectName: 'string', szFileContent: 'string' },
	download_file: { szObjectName: 'string', szFilePath: 'string' },
	delete_file: { szObjectName: 'string' },
	difference: { szGeometry1: 'string', szGeometry2: 'string' },
	is_valid: { szGeometry: 'string' },
} as const;

export type HostCommand = keyof typeof HOST_COMMANDS;

/** The codes a failed host or plugin call rejects with. */
export const HOST_FAILURES = [
	'not_found',
	'not_allowed',
	'invalid_args',
	'refused',
	'native_unavailable',
	'native_export_missing',
	'invalid_string_argument',
	'invalid_native_result',
	'invalid_input',
	'geometry_failed',
	'file_failed',
	'storage_failed',
	'not_configured',
	'native_failed',
	'plugin_failed',
	'failed',
] as const;

export type HostFailure = (typeof HOST_FAILURES)[number];

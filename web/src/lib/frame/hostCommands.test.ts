// The page names host commands in many modules; each name must be one of the
// host's command table (hostCommands.ts is generated from it, and the build
// checks it still matches).
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { GEOMETRY_COMMANDS } from '$lib/map/tools/hostCalls';
import { HOST_COMMANDS } from './hostCommands';

const LIB = resolve(__dirname, '..');

function sources(folder: string): string[] {
	return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
		const path = join(folder, entry.name);
		if (entry.isDirectory()) return sources(path);
		return /\.(ts|svelte)$/.test(entry.name) && !/\.(test|spec)\./.test(entry.name) ? [path] : [];
	});
}

// invoke('x', …), invoke<T>('x', …), services.invoke<T>('x', …) and the map's host.call('x', …).
const CALL = /(?:\binvoke|\bhost\.call)\s*(?:<[^>()]*>)?\(\s*['"]([a-z0-9_]+)['"]/g;

/** Every host command named in a call in the page's sources, with where. */
function namedCommands(): { name: string; where: string }[] {
	return sources(LIB).flatMap((file) =>
		[...readFileSync(file, 'utf8').matchAll(CALL)].map((match) => ({ name: match[1], where: relative(LIB, file) }))
	);
}

describe('host command names in the page', () => {
	it('are all commands of the host', () => {
		const named = namedCommands();
		const where = (name: string) => named.filter((n) => n.name === name).map((n) => n.where);
		// The scan itself must see the calls it is meant to check.
		expect(where('upload_file')).toContain('tenure/documents.ts');
		expect(where('get_device_info')).toContain('frame/api/table.ts');
		expect(where('difference')).toContain('map/geometryPipeline.ts');
		expect(named.filter(({ name }) => !(name in HOST_COMMANDS))).toEqual([]);
	});

	it("include the map's geometry commands", () => {
		expect(GEOMETRY_COMMANDS.filter((name) => !(name in HOST_COMMANDS))).toEqual([]);
	});
});

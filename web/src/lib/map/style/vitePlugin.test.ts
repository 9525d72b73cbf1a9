import { describe, expect, it } from 'vitest';
import { mapStyleFile } from './vitePlugin';
import { servedBaseMapStyle } from './definition';

type Emitted = { type: string; fileName: string; source: string };

function runGenerateBundle(consumer: 'client' | 'server'): Emitted[] {
	const emitted: Emitted[] = [];
	const plugin = mapStyleFile({ tileOrigin: 'http://127.0.0.1:18084' });
	const context = { environment: { config: { consumer } }, emitFile: (f: Emitted) => emitted.push(f) };
	(plugin.generateBundle as unknown as (this: unknown) => void).call(context);
	return emitted;
}

describe('served style file', () => {
	it('emits map_style.json from the shared definition in the client build', () => {
		const [file, ...rest] = runGenerateBundle('client');
		expect(rest).toEqual([]);
		expect(file.fileName).toBe('map_style.json');
		expect(JSON.parse(file.source)).toEqual(servedBaseMapStyle('http://127.0.0.1:18084'));
	});

	it('refuses settings without a tile origin', () => {
		expect(() => mapStyleFile({})).toThrow('tileOrigin');
	});

	it('emits nothing in the server build', () => {
		expect(runGenerateBundle('server')).toEqual([]);
	});
});

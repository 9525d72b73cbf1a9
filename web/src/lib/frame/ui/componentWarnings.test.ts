// The compiler's warnings (accessibility above all) are faults a build only
// prints, where nobody reads them; every component must compile without one.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { compile } from 'svelte/compiler';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '../../..');
const components = (readdirSync(SRC, { recursive: true }) as string[]).filter((file) => file.endsWith('.svelte'));

describe('components', () => {
	it('are found', () => expect(components.length).toBeGreaterThan(50));

	it('compile without warnings', () => {
		const warned: string[] = [];
		for (const file of components) {
			const source = readFileSync(join(SRC, file), 'utf8');
			const { warnings } = compile(source, { filename: file, generate: 'client' });
			for (const w of warnings) warned.push(`${file}:${w.start?.line ?? '?'} ${w.code}: ${w.message}`);
		}
		expect(warned).toEqual([]);
	});
});

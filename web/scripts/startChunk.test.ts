// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { startChunkOf } from './startChunk.js';

// A module graph shaped like the client build's: two client entries, a node
// entry per route, static and dynamic imports.
type Node = { isEntry?: boolean; imports?: string[]; dynamic?: string[] };
const graph: Record<string, Node> = {
  'kit/entry.js': { isEntry: true, imports: ['kit/client.js'] },
  'app.js': { isEntry: true, imports: ['hooks.js'], dynamic: ['nodes/0.js', 'nodes/2.js', 'nodes/3.js'] },
  'nodes/0.js': { isEntry: true, imports: ['+layout.svelte'] },
  'nodes/2.js': { isEntry: true, imports: ['+page.svelte'] },
  'nodes/3.js': { isEntry: true, imports: ['main/+page.svelte'] },
  'kit/client.js': { imports: ['svelte/internal.js'] },
  'hooks.js': {},
  '+layout.svelte': { imports: ['svelte/internal.js', 'frame/api.ts'] },
  '+page.svelte': { imports: ['svelte/internal.js', 'LoginPage.svelte'] },
  'LoginPage.svelte': { imports: ['frame/api.ts', 'LoginPage.css'], dynamic: ['agreementViewer.ts'] },
  'LoginPage.css': {},
  'frame/api.ts': { imports: ['axios.js'] },
  'axios.js': {},
  'agreementViewer.ts': {},
  'main/+page.svelte': { imports: ['svelte/internal.js', 'frame/api.ts', 'Shell.svelte'] },
  'Shell.svelte': { dynamic: ['MapModule.svelte'] },
  'MapModule.svelte': { imports: ['maplibre-gl.js'] },
  'maplibre-gl.js': {},
  'svelte/internal.js': {}
};
const roots = new Set(['kit/entry.js', 'app.js', '+layout.svelte', '+page.svelte']);

function chunksOf(isRoot: (id: string) => boolean) {
  const manualChunks = startChunkOf(isRoot);
  const meta = {
    getModuleIds: () => Object.keys(graph)[Symbol.iterator](),
    getModuleInfo: (id: string) =>
      graph[id] && { isEntry: !!graph[id].isEntry, importedIds: graph[id].imports ?? [], dynamicallyImportedIds: graph[id].dynamic ?? [] }
  } as unknown as Parameters<typeof manualChunks>[1];
  return Object.fromEntries(Object.keys(graph).map((id) => [id, manualChunks(id, meta) ?? null]));
}

describe('the start chunk', () => {
  const chunks = chunksOf((id) => roots.has(id));

  it('holds every module the entries and the start routes import statically', () => {
    for (const id of ['kit/client.js', 'svelte/internal.js', 'hooks.js', '+layout.svelte', '+page.svelte', 'LoginPage.svelte', 'LoginPage.css', 'frame/api.ts', 'axios.js']) {
      expect(chunks[id], id).toBe('start');
    }
  });

  it('leaves entries, dynamic imports and what only other routes import to the bundler', () => {
    for (const id of ['kit/entry.js', 'app.js', 'nodes/0.js', 'nodes/2.js', 'nodes/3.js', 'agreementViewer.ts', 'main/+page.svelte', 'Shell.svelte', 'MapModule.svelte', 'maplibre-gl.js']) {
      expect(chunks[id], id).toBeNull();
    }
  });
});

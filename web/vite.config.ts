import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { loadDeploymentSettings } from './scripts/deployment-settings.js';
import { startChunk } from './scripts/startChunk.js';
import { mapStyleFile } from './src/lib/map/style/vitePlugin';
import { HANG_MS } from '../tests/limits.mjs';

// Qt WebEngine 6.4 is a Chromium 102 build: nothing newer may be emitted.
const target = 'chrome102';

export default defineConfig({
  plugins: [
    sveltekit(),
    mapStyleFile(loadDeploymentSettings()),
    startChunk(fileURLToPath(new URL('./src/routes', import.meta.url)))
  ],
  // Component tests mount Svelte's client runtime, not its server build.
  ...(process.env.VITEST ? { resolve: { conditions: ['browser'] } } : {}),
  define: {
    __TENURIST_SETTINGS__: JSON.stringify(loadDeploymentSettings())
  },
  build: { target, cssTarget: target },
  esbuild: { target },
  optimizeDeps: { esbuildOptions: { target } },
  test: {
    include: ['src/**/*.test.ts', 'scripts/**/*.test.ts'],
    // Starting jsdom costs each file seconds on a busy machine: a file that
    // needs no DOM says `// @vitest-environment node` on its first line.
    environment: 'jsdom',
    globals: true,
    restoreMocks: true,
    // Limits on hangs, not on speed: the suite runs beside the native and
    // browser suites, on machines with as few as two cores, where a test can
    // take many times as long as on an idle one.
    testTimeout: HANG_MS,
    hookTimeout: HANG_MS,
    // A process a test file started and left running fails that file.
    setupFiles: ['./tests/unit/endsClean.ts']
  }
});

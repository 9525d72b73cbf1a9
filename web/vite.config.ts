import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { loadDeploymentSettings } from './scripts/deployment-settings.js';
import { startChunk } from './scripts/startChunk.js';
import { mapStyleFile } from './src/lib/map/style/vitePlugin';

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
    environment: 'jsdom',
    globals: true,
    restoreMocks: true,
    // The suite runs beside the native and browser suites in CI; a loaded
    // machine can stretch a test well past the default five seconds.
    testTimeout: 20_000
  }
});

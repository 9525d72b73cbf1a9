import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/**
 * The build's version: its build time in milliseconds (13 digits). The config is loaded
 * again by the prerender step, which must see the same value, so it travels in the environment.
 */
const buildVersion = (process.env.TENURIST_BUILD_VERSION ||= String(Date.now()));

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // Every route becomes a prerendered empty shell; there is no catch-all page,
    // the host falls back to index.html and the router shows the 404 page.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: undefined, precompress: false, strict: true }),
    appDir: '_app',
    paths: { relative: true },
    // The built-in poll uses fetch(), which the web view refuses on our own scheme.
    version: { name: buildVersion, pollInterval: 0 },
    prerender: {
      entries: [
        '/',
        '/IdentityAuth',
        '/approve',
        '/open-login',
        '/main',
        '/project/list',
        '/project/home',
        '/subject-info',
        '/map-lib/shp',
        '/map-lib/test',
        '/db-test',
        '/Test'
      ],
      handleHttpError: 'fail',
      handleMissingId: 'ignore'
    }
  }
};

export default config;

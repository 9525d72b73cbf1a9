// Every start shows the login page first. Left to itself the bundler splits what
// that page needs into one chunk per combination of routes sharing it: some twenty
// modules, each a request to the host that the page waits on in turn. This plugin
// puts every module the start statically needs (the client entries' imports and the
// root layout, error page and login page with all they import) into one chunk.
// Whatever is imported dynamically, the main shell's menu modules and the map
// with its library, stays in chunks of its own and loads only when shown.

/** Source files, below the routes folder, of the route nodes the start loads. */
export const START_ROUTE_FILES = ['+layout.svelte', '+layout.ts', '+error.svelte', '+page.svelte'];

/**
 * A `manualChunks` function placing the modules the start needs in the chunk "start":
 * the roots `isRoot(id)` names and all they import statically. Entry modules (the
 * client's entries and, in this framework, every route node) stay chunks of their
 * own, so their names and exports are as the framework made them.
 * @param {(id: string) => boolean} isRoot
 * @returns {import('rollup').GetManualChunk}
 */
export function startChunkOf(isRoot) {
  /** @type {Set<string> | undefined} */
  let members;
  return (id, { getModuleIds, getModuleInfo }) => {
    if (!members) {
      members = new Set();
      const all = [...getModuleIds()];
      const queue = all.filter(isRoot);
      while (queue.length) {
        const moduleId = /** @type {string} */ (queue.pop());
        if (members.has(moduleId)) continue;
        members.add(moduleId);
        // Only static imports: what is imported dynamically loads when needed.
        queue.push(...(getModuleInfo(moduleId)?.importedIds ?? []));
      }
      for (const moduleId of all) if (getModuleInfo(moduleId)?.isEntry) members.delete(moduleId);
    }
    return members.has(id) ? 'start' : undefined;
  };
}

/**
 * The plugin, for the client build only (the server build only prerenders the
 * empty page shells).
 * @param {string} routesDir absolute path of the routes folder
 * @returns {import('vite').Plugin}
 */
export function startChunk(routesDir) {
  const routes = new Set(START_ROUTE_FILES.map((file) => `${routesDir}/${file}`));
  // The client's two entries: the framework's start-up and the generated app.
  const isRoot = (/** @type {string} */ id) =>
    routes.has(id) || id.endsWith('/@sveltejs/kit/src/runtime/client/entry.js') || id.endsWith('/generated/client-optimized/app.js');
  // The framework makes the build a server build in its own config hook, so only
  // the resolved config tells which build this is.
  let serverBuild = false;
  return {
    name: 'tenurist-start-chunk',
    apply: 'build',
    configResolved(config) {
      serverBuild = !!config.build.ssr;
    },
    outputOptions(options) {
      if (serverBuild) return null;
      return { ...options, manualChunks: startChunkOf(isRoot) };
    }
  };
}

// Injected with addInitScript in browser tests only: stands in for the shell's bridge and
// for the web view's refusal of fetch() on the page's own origin.
(() => {
  // Frames of other services (the online-office editor) are not the app's page.
  if (window !== window.top) return;
  const calls = [];
  const callbacks = new Map();
  let nextCallback = 1;
  const replies = {
    'plugin:log|log': () => null,
    'plugin:event|listen': () => 1,
    'plugin:event|unlisten': () => null,
    'plugin:app|version': () => '1.0.1',
    get_device_info: () => ({ uuid: 'test-uuid', hostname: 'test-host', os_type: 'linux' }),
    get_app_version: () => ({ version: '1.0.1', build_number: '', platform: 'linux' }),
    pub_encrypt: (args) => 'cipher:' + args.szData
  };
  const ipc = Object.freeze({
    invokeKey: 'browser-test-key',
    invoke(cmd, args, key) {
      calls.push({ cmd, args, key });
      if (key !== 'browser-test-key') return new Promise(() => {});
      // A test may answer further commands (the HTTP plugin, say) through window.__hostReplies.
      const reply = replies[cmd] ?? window.__hostReplies?.[cmd];
      return reply ? Promise.resolve(reply(args ?? {})) : Promise.reject(`Command ${cmd} not found`);
    },
    transformCallback(fn, once) {
      const id = nextCallback++;
      callbacks.set(id, (payload) => {
        if (once) callbacks.delete(id);
        fn(payload);
      });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    }
  });
  Object.defineProperty(window, '__TENURIST_IPC__', { value: ipc, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__hostCalls', { value: calls });

  const nativeFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url, location.href);
    if (url.origin === location.origin) {
      return Promise.reject(new TypeError(`Failed to fetch: URL scheme "${location.protocol.slice(0, -1)}" is not supported.`));
    }
    return nativeFetch(input, init);
  };
})();

// Links that leave the application (target "_blank", or ctrl/shift held) open
// with the system instead of navigating the window.
(function () {
  'use strict';
  const ipc = window.__TENURIST_IPC__;
  if (!ipc) return;
  const protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    const link = path.find(function (node) { return node instanceof HTMLAnchorElement && node.href; });
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (_) {
      return;
    }
    if (url.origin === window.location.origin || !protocols.includes(url.protocol)) return;
    event.preventDefault();
    ipc.invoke('plugin:opener|open_url', { url: url.href }, ipc.invokeKey).catch(function (error) {
      console.error('[TENURIST] opening a link failed:', error);
    });
  });
})();

// A click on a "_blank" link to a web, mail or phone address opens it with the
// system. Its listener sits on the body, so it runs before the window-level one.
(function () {
  'use strict';
  const ipc = window.__TENURIST_IPC__;
  if (!ipc) return;
  function attach() {
    document.body.addEventListener('click', function (event) {
      const link = event.target instanceof Element ? event.target.closest('a') : null;
      if (!link || link.target !== '_blank') return;
      const href = link.href;
      if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
      event.preventDefault();
      ipc.invoke('plugin:shell|open', { path: href }, ipc.invokeKey).catch(function (error) {
        console.error('[TENURIST] opening a link failed:', error);
      });
    });
  }
  if (document.body) attach();
  else document.addEventListener('DOMContentLoaded', attach, { once: true });
})();

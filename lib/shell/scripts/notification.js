// Page notifications become native ones: window.Notification is replaced by a
// stand-in whose permission is always granted and which asks the host to notify.
(function () {
  'use strict';
  const ipc = window.__TENURIST_IPC__;
  if (!ipc) return;
  function send(title, body) {
    return ipc.invoke('plugin:notification|notify', { options: { title: String(title), body: body } }, ipc.invokeKey);
  }
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      this.title = String(title);
      this.body = options && options.body !== undefined ? String(options.body) : '';
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      send(this.title, this.body).catch(function (error) {
        console.error('[TENURIST] notification failed:', error);
      });
    }
    close() {}
    static get permission() {
      return 'granted';
    }
    static requestPermission(callback) {
      if (typeof callback === 'function') callback('granted');
      return Promise.resolve('granted');
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
})();

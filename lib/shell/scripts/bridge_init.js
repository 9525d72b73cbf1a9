// Runs at document creation in the main world, right after Qt's qwebchannel.js.
// Defines window.__TENURIST_IPC__, the page's only way to the host.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__TENURIST_IPC__')) return;
  // Only the application's own pages get the bridge and this run's key; a site
  // the window was taken to gets neither.
  if (location.protocol !== 'tenurist:' || location.host !== 'app') return;

  const invokeKey = '@INVOKE_KEY@';
  // Names this page load. Call and callback numbers start at 1 on every load,
  // so the host tags each reply and callback with the page it belongs to, and
  // only this page's own are taken.
  const pageId = Array.from(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return b.toString(16).padStart(2, '0');
  }).join('');
  const pending = new Map();
  const callbacks = new Map();
  const queue = [];
  let nextCall = 1;
  let nextCallback = 1;
  let host = null;

  function bytesOf(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return Uint8Array.from(value);
  }

  function toBase64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // Byte arrays inside an argument object travel as plain arrays of numbers.
  function jsonReplacer(_key, value) {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value) && !(value instanceof DataView)) return Array.from(value);
    return value;
  }

  function send(call) {
    host.invoke(call.cmd, call.payload, call.bytes, call.key, pageId, call.id);
  }

  function invoke(cmd, args, key) {
    return new Promise(function (resolve, reject) {
      let payload;
      let bytes = false;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args) || Array.isArray(args)) {
          payload = toBase64(bytesOf(args));
          bytes = true;
        } else {
          payload = JSON.stringify(args === undefined ? {} : args, jsonReplacer);
        }
      } catch (error) {
        reject({ code: 'invalid_args', message: String(error && error.message ? error.message : error) });
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      const call = { cmd: String(cmd), payload: payload, bytes: bytes, key: String(key), id: id };
      if (host) send(call);
      else queue.push(call);
    });
  }

  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, function (payload) {
      if (once) callbacks.delete(id);
      if (typeof fn === 'function') fn(payload);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // A failed call rejects with {code, message}: what kind of failure, and why.
  function failureOf(text) {
    try {
      const failure = JSON.parse(text);
      if (failure && typeof failure.code === 'string' && typeof failure.message === 'string') {
        return { code: failure.code, message: failure.message };
      }
    } catch (error) {
      // not the host's form: its text is the message
    }
    return { code: 'failed', message: String(text) };
  }

  function settle(page, id, ok, text) {
    if (page !== pageId) {
      console.warn('[TENURIST] reply for a call of an earlier page dropped', id);
      return;
    }
    const call = pending.get(id);
    if (!call) {
      console.warn('[TENURIST] reply for an unknown call dropped', id);
      return;
    }
    pending.delete(id);
    if (!ok) {
      call.reject(failureOf(text));
      return;
    }
    try {
      call.resolve(JSON.parse(text));
    } catch (error) {
      call.reject({ code: 'failed', message: 'malformed reply: ' + error });
    }
  }

  function runCallback(page, id, text) {
    if (page !== pageId) return;
    const fn = callbacks.get(id);
    if (!fn) {
      console.warn('[TENURIST] callback ' + id + ' not found');
      return;
    }
    fn(JSON.parse(text));
  }

  function connect() {
    if (!(window.qt && window.qt.webChannelTransport) || typeof QWebChannel !== 'function') {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      const bridge = channel.objects.tenurist;
      // Before any call of this page, so the host forgets the earlier page's
      // listeners and refuses its calls still in transit.
      bridge.attach(invokeKey, pageId);
      bridge.settled.connect(settle);
      bridge.callback.connect(runCallback);
      host = bridge;
      while (queue.length) send(queue.shift());
    });
  }

  Object.defineProperty(window, '__TENURIST_IPC__', {
    value: Object.freeze({
      invokeKey: invokeKey,
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
  connect();
})();

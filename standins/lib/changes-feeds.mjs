// express-pouchdb ends a long-poll changes feed, and the heartbeat interval it
// writes with, when the request's connection closes; but it starts listening
// for that only after its first look at the changes. A client that goes away
// before then (a page reloaded or closed while its replication starts) leaves
// the feed and the interval running for good, and the interval keeps the
// process alive. Called on a changes request before express-pouchdb sees it,
// this gives the request a connection that also hears a close that has
// already happened.
export function hearEarlyClose(req) {
  const socket = req.socket;
  const on = (event, listener) => {
    if (event === 'close' && socket.destroyed) process.nextTick(listener);
    else socket.on(event, listener);
    return connection;
  };
  const connection = new Proxy(socket, {
    get(target, key) {
      if (key === 'on' || key === 'addListener') return on;
      const value = Reflect.get(target, key, target);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
  Object.defineProperty(req, 'connection', { value: connection, configurable: true });
}

export const isChangesRequest = (req) => /\/_changes$/.test(new URL(req.url, 'http://h').pathname);

// Import first in document-store tests: the browser build of the document
// database expects `self`, `navigator` and IndexedDB, which node 20 lacks.
import 'fake-indexeddb/auto';

const scope = globalThis as { self?: unknown; navigator?: unknown };
scope.self ??= globalThis;
scope.navigator ??= { userAgent: 'node' };

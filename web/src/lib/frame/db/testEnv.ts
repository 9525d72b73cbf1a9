// Import first in document-store tests: the browser build of the document
// database expects `self`, `navigator` and IndexedDB, which node 20 lacks.
import 'fake-indexeddb/auto';

const scope = globalThis as { self?: unknown; navigator?: unknown };
scope.self ??= globalThis;
scope.navigator ??= { userAgent: 'node' };

// Attachments are read through FileReader, which node lacks; Blob has the same data.
class NodeFileReader {
	result: ArrayBuffer | null = null;
	onloadend: ((event: { target: NodeFileReader }) => void) | null = null;
	readAsArrayBuffer(blob: Blob): void {
		void blob.arrayBuffer().then((buffer) => {
			this.result = buffer;
			this.onloadend?.({ target: this });
		});
	}
}
(globalThis as { FileReader?: unknown }).FileReader ??= NodeFileReader;

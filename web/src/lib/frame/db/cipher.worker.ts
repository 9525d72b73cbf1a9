/// <reference lib="webworker" />
// The cipher worker of the document stores (see cipherService.ts).
import { deriveKey } from './cipher';
import { buffersOf, runItems, runOpenText, runSealBinary, type BatchReply, type BatchRequest } from './cipherService';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = async (event: MessageEvent<BatchRequest>) => {
	const request = event.data;
	let reply: BatchReply;
	try {
		if (request.op === 'derive') {
			const key = await deriveKey(request.password ?? '', request.salt!, request.params!);
			reply = { id: request.id, key };
		} else if (request.op === 'sealBinary') {
			const blobs = runSealBinary(request.key!, request.items);
			return scope.postMessage({ id: request.id, blobs } satisfies BatchReply, buffersOf(blobs));
		} else if (request.op === 'openText') {
			reply = { id: request.id, texts: runOpenText(request.key!, request.blobs) };
		} else {
			reply = { id: request.id, results: runItems(request.op, request.key!, request.items ?? []) };
		}
	} catch (err) {
		reply = { id: request.id, error: err instanceof Error ? err.message : String(err) };
	}
	scope.postMessage(reply);
};

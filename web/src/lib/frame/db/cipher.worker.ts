/// <reference lib="webworker" />
// The cipher worker of the document stores (see cipherService.ts).
import { deriveKey } from './cipher';
import { runItems, type BatchReply, type BatchRequest } from './cipherService';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = async (event: MessageEvent<BatchRequest>) => {
	const request = event.data;
	let reply: BatchReply;
	try {
		if (request.op === 'derive') {
			const key = await deriveKey(request.password ?? '', request.salt!, request.params!);
			reply = { id: request.id, key };
		} else {
			reply = { id: request.id, results: runItems(request.op, request.key!, request.items ?? []) };
		}
	} catch (err) {
		reply = { id: request.id, error: err instanceof Error ? err.message : String(err) };
	}
	scope.postMessage(reply);
};

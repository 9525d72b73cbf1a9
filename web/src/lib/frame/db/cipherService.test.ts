// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { DEFAULT_KEY_PARAMS } from './cipher';
import { WorkerCipherService, type BatchReply, type BatchRequest } from './cipherService';

/** Workers that answer only when the test says so. */
function fakePool() {
	const workers: {
		inbox: BatchRequest[];
		onmessage: ((event: { data: BatchReply }) => void) | null;
		onerror: ((event: { message: string }) => void) | null;
		postMessage(request: BatchRequest): void;
		terminate(): void;
	}[] = [];
	const factory = () => {
		const worker = {
			inbox: [] as BatchRequest[],
			onmessage: null,
			onerror: null,
			postMessage(request: BatchRequest) {
				this.inbox.push(request);
			},
			terminate() {}
		};
		workers.push(worker);
		return worker as unknown as Worker;
	};
	return { workers, factory };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const salt = (n: number) => new Uint8Array(16).fill(n);

describe('WorkerCipherService', () => {
	it('answers a read while every key derivation is still running', async () => {
		const { workers, factory } = fakePool();
		const service = new WorkerCipherService(factory, 3);
		// More derivations than workers, none of them finishing.
		for (let n = 0; n < 5; n++) void service.deriveKey('20250424', salt(n), DEFAULT_KEY_PARAMS);
		await settle();
		const deriving = workers.filter((w) => w.inbox.some((r) => r.op === 'derive'));
		expect(deriving.length).toBeLessThan(3);

		const opened = service.open(new Uint8Array(32), 'payload');
		await settle();
		const reader = workers.find((w) => w.inbox.some((r) => r.op === 'open'))!;
		expect(reader.inbox.some((r) => r.op === 'derive')).toBe(false);
		const request = reader.inbox.find((r) => r.op === 'open')!;
		reader.onmessage!({ data: { id: request.id, results: [[true, { _id: 'a' }]] } });
		await expect(opened).resolves.toEqual({ _id: 'a' });
	});

	it('derives inline when the workers cannot load', async () => {
		const { workers, factory } = fakePool();
		const service = new WorkerCipherService(factory, 2);
		const params = { ...DEFAULT_KEY_PARAMS, memorySize: 64, iterations: 1 };
		const key = service.deriveKey('20250424', salt(1), params);
		await settle();
		workers[0].onerror!({ message: 'failed to load' });
		expect(await key).toHaveLength(32);
	});
});

// Runs the cipher off the page's thread. Key stretching costs well over half a
// second per store and a first query decrypts every stored document, so both go
// to a small pool of module workers; many small requests issued in one turn
// (a query maps every row at once) are gathered into a few large messages, and
// each reply arrives as its own task, so the page never stalls for long.
// Sealing small documents (a local write, a replicated batch) stays on the
// page's thread: it costs less than the trip to a worker and back.
// Where no Worker exists (unit tests under node) the same work runs inline in
// chunks that yield between them.
import { deriveKey, open, openBytes, sealAll, sealBytes, toBase64, type KeyParams } from './cipher';
import { nextTask } from '../tasks';

export interface CipherService {
	/** Derives once per password, salt and parameters; later calls share the result. */
	deriveKey(password: string, salt: Uint8Array, params: KeyParams): Promise<Uint8Array>;
	seal(key: Uint8Array, text: string): Promise<string>;
	/** Decrypts a payload to the JSON text it sealed (parsed by the caller, once per copy it needs). */
	open(key: Uint8Array, payload: string): Promise<string>;
	/**
	 * Decrypts many payloads at once, each to its `Opened` (or [false, why]):
	 * the parsing for the link keys happens where the decryption does, off the
	 * page's thread, and the page gets one answer per batch rather than one
	 * promise per document.
	 */
	readMany(key: Uint8Array, payloads: string[]): Promise<ItemResult[]>;
	/** One payload's `Opened`; the reads of one turn travel together. */
	read(key: Uint8Array, payload: string): Promise<Opened>;
	/**
	 * Seals each of a few large texts to bytes (`sealBytes` of its UTF-8), each
	 * in a request of its own so they spread over the workers; the bytes are
	 * handed over, not copied.
	 */
	sealBinary(key: Uint8Array, texts: string[]): Promise<Uint8Array[]>;
	/**
	 * Opens each of `sealBinary`'s results to the text it sealed (null for one
	 * that does not open or holds no UTF-8 text), decoded where it was opened,
	 * off the page's thread; the inputs are handed over and unusable after.
	 */
	openText(key: Uint8Array, sealed: Uint8Array[]): Promise<(string | null)[]>;
}

export type CipherOp = 'seal' | 'open' | 'read';

/**
 * A decrypted document's content fields as JSON text (its own `_` fields left
 * out, the stored form has the current ones) and its link-key values.
 */
export interface Opened {
	content: string;
	links: Links;
}

/** The link keys the finders select on. */
export const INDEXED_KEYS = ['projectId', 'parcelId', 'righterId'] as const;
export type IndexedKey = (typeof INDEXED_KEYS)[number];
/** A document's text link-key values (other values can never equal a text id). */
export type Links = Partial<Record<IndexedKey, string>>;

/** The content of a plain document, and its links, without its `_` fields. */
export function openedOf(plain: Record<string, unknown>): Opened {
	const content: Record<string, unknown> = {};
	const links: Links = {};
	for (const field in plain) if (!field.startsWith('_')) content[field] = plain[field];
	for (const key of INDEXED_KEYS) if (typeof plain[key] === 'string') links[key] = plain[key] as string;
	return { content: JSON.stringify(content), links };
}

export type BinaryOp = 'sealBinary' | 'openText';

export interface BatchRequest {
	id: number;
	op: CipherOp | BinaryOp | 'derive';
	key?: Uint8Array;
	items?: string[];
	blobs?: Uint8Array[];
	password?: string;
	salt?: Uint8Array;
	params?: KeyParams;
}

/** Per item: [true, value] or [false, error message]. */
export type ItemResult = [boolean, unknown];

export interface BatchReply {
	id: number;
	results?: ItemResult[];
	blobs?: (Uint8Array | null)[];
	texts?: (string | null)[];
	key?: Uint8Array;
	error?: string;
}

const CHUNK = 128;
/** Text a chunk may hold to be sealed on the page's thread (see `WorkerCipherService.runBatch`). */
const INLINE_SEAL_CHARS = 64 * 1024;

const failure = (err: unknown): ItemResult => [false, err instanceof Error ? err.message : String(err)];

export function runItems(op: CipherOp, key: Uint8Array, items: string[]): ItemResult[] {
	if (op === 'seal') {
		try {
			return sealAll(key, items).map((payload): ItemResult => [true, payload]);
		} catch (err) {
			// Sealing fails only for a bad key, and then for every item alike.
			return items.map(() => failure(err));
		}
	}
	return items.map((item): ItemResult => {
		try {
			const text = open(key, item);
			return [true, op === 'open' ? text : openedOf(JSON.parse(text))];
		} catch (err) {
			return failure(err);
		}
	});
}

const utf8 = new TextEncoder();
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

/** Texts sealed to bytes (`sealBinary`). */
export function runSealBinary(key: Uint8Array, texts: string[] = []): Uint8Array[] {
	return texts.map((text) => sealBytes(key, utf8.encode(text)));
}

/** Sealed bytes opened to their texts (`openText`): null for what does not open or is no text. */
export function runOpenText(key: Uint8Array, blobs: Uint8Array[] = []): (string | null)[] {
	return blobs.map((blob) => {
		const bytes = openBytes(key, blob);
		if (!bytes) return null;
		try {
			return strictUtf8.decode(bytes);
		} catch {
			return null;
		}
	});
}

/** The buffers of the byte arrays, to hand over with a message. */
export const buffersOf = (blobs: (Uint8Array | null)[]) => blobs.flatMap((blob) => (blob ? [blob.buffer as ArrayBuffer] : []));

interface Job {
	op: CipherOp;
	key: Uint8Array;
	item: string;
	resolve: (value: never) => void;
	reject: (err: Error) => void;
}

type Runner = (op: CipherOp, key: Uint8Array, items: string[]) => Promise<ItemResult[]>;

/** Gathers the requests of one turn and hands them to a runner in chunks. */
class Batcher {
	private queue: Job[] = [];
	private scheduled = false;

	constructor(private readonly run: Runner) {}

	push<T>(op: CipherOp, key: Uint8Array, item: string): Promise<T> {
		return new Promise<T>((resolve, reject) => {
			this.queue.push({ op, key, item, resolve: resolve as (v: never) => void, reject });
			if (!this.scheduled) {
				this.scheduled = true;
				queueMicrotask(() => this.flush());
			}
		});
	}

	private flush(): void {
		this.scheduled = false;
		const jobs = this.queue;
		this.queue = [];
		// By operation and key (the stores' key arrays, compared as objects: one per store).
		const groups = new Map<Uint8Array, Map<CipherOp, Job[]>>();
		for (const job of jobs) {
			let byOp = groups.get(job.key);
			if (!byOp) groups.set(job.key, (byOp = new Map()));
			const list = byOp.get(job.op);
			if (list) list.push(job);
			else byOp.set(job.op, [job]);
		}
		for (const list of [...groups.values()].flatMap((byOp) => [...byOp.values()])) {
			for (let i = 0; i < list.length; i += CHUNK) {
				const chunk = list.slice(i, i + CHUNK);
				this.run(chunk[0].op, chunk[0].key, chunk.map((j) => j.item)).then(
					(results) =>
						chunk.forEach((job, n) => {
							const [ok, value] = results[n];
							if (ok) job.resolve(value as never);
							else job.reject(new Error(String(value)));
						}),
					(err: Error) => chunk.forEach((job) => job.reject(err))
				);
			}
		}
	}
}


abstract class BaseService implements CipherService {
	private readonly keys = new Map<string, Promise<Uint8Array>>();
	protected abstract readonly batcher: Batcher;
	protected abstract runBatch(op: CipherOp, key: Uint8Array, items: string[]): Promise<ItemResult[]>;
	protected abstract runSealBinary(key: Uint8Array, texts: string[]): Promise<Uint8Array[]>;
	protected abstract runOpenText(key: Uint8Array, blobs: Uint8Array[]): Promise<(string | null)[]>;

	deriveKey(password: string, salt: Uint8Array, params: KeyParams): Promise<Uint8Array> {
		const id = `${toBase64(salt)}|${JSON.stringify(params)}|${password}`;
		let pending = this.keys.get(id);
		if (!pending) {
			pending = this.derive(password, salt, params);
			pending.catch(() => this.keys.delete(id));
			this.keys.set(id, pending);
		}
		return pending;
	}

	protected abstract derive(password: string, salt: Uint8Array, params: KeyParams): Promise<Uint8Array>;

	seal(key: Uint8Array, text: string): Promise<string> {
		return this.batcher.push('seal', key, text);
	}

	open(key: Uint8Array, payload: string): Promise<string> {
		return this.batcher.push('open', key, payload);
	}

	read(key: Uint8Array, payload: string): Promise<Opened> {
		return this.batcher.push('read', key, payload);
	}

	async sealBinary(key: Uint8Array, texts: string[]): Promise<Uint8Array[]> {
		return (await Promise.all(texts.map((text) => this.runSealBinary(key, [text])))).flat();
	}

	async openText(key: Uint8Array, sealed: Uint8Array[]): Promise<(string | null)[]> {
		return (await Promise.all(sealed.map((blob) => this.runOpenText(key, [blob])))).flat();
	}

	async readMany(key: Uint8Array, payloads: string[]): Promise<ItemResult[]> {
		const chunks: Promise<ItemResult[]>[] = [];
		for (let i = 0; i < payloads.length; i += CHUNK) chunks.push(this.runBatch('read', key, payloads.slice(i, i + CHUNK)));
		return (await Promise.all(chunks)).flat();
	}
}

export class InlineCipherService extends BaseService {
	protected readonly batcher = new Batcher((op, key, items) => this.runBatch(op, key, items));

	protected async runBatch(op: CipherOp, key: Uint8Array, items: string[]): Promise<ItemResult[]> {
		await nextTask();
		return runItems(op, key, items);
	}

	protected async runSealBinary(key: Uint8Array, texts: string[]): Promise<Uint8Array[]> {
		await nextTask();
		return runSealBinary(key, texts);
	}

	protected async runOpenText(key: Uint8Array, blobs: Uint8Array[]): Promise<(string | null)[]> {
		await nextTask();
		return runOpenText(key, blobs);
	}

	protected derive(password: string, salt: Uint8Array, params: KeyParams): Promise<Uint8Array> {
		return deriveKey(password, salt, params);
	}
}

type WorkerFactory = () => Worker;

interface PoolWorker {
	worker: Worker;
	/** Requests posted and not yet answered. */
	outstanding: number;
	/** Of which key derivations, which hold the worker for a long time. */
	deriving: number;
}

export class WorkerCipherService extends BaseService {
	private workers: PoolWorker[] = [];
	private seq = 0;
	private readonly pending = new Map<
		number,
		{ resolve: (r: BatchReply) => void; reject: (e: Error) => void; slot: PoolWorker; derive: boolean }
	>();
	private fallback: InlineCipherService | null = null;
	protected readonly batcher = new Batcher((op, key, items) => this.runBatch(op, key, items));

	protected runBatch(op: CipherOp, key: Uint8Array, items: string[]): Promise<ItemResult[]> {
		// Small documents are sealed here: a chunk of them takes a few milliseconds,
		// less than the round trip to a worker, on whose answer a write (a replicated
		// batch too) waits. Each chunk in a task of its own, so none is long.
		if (op === 'seal' && items.reduce((length, item) => length + item.length, 0) <= INLINE_SEAL_CHARS) {
			return nextTask().then(() => runItems(op, key, items));
		}
		return this.viaWorker(
			{ id: 0, op, key, items },
			(reply) => reply.results ?? [],
			() => runItems(op, key, items)
		);
	}

	protected runSealBinary(key: Uint8Array, texts: string[]): Promise<Uint8Array[]> {
		return this.viaWorker(
			{ id: 0, op: 'sealBinary', key, items: texts },
			(reply) => (reply.blobs ?? []) as Uint8Array[],
			() => runSealBinary(key, texts)
		);
	}

	protected runOpenText(key: Uint8Array, blobs: Uint8Array[]): Promise<(string | null)[]> {
		// The inputs are handed over, so a worker failing half-way cannot fall back to them.
		return this.viaWorker(
			{ id: 0, op: 'openText', key, blobs },
			(reply) => reply.texts ?? [],
			() => runOpenText(key, blobs)
		);
	}

	constructor(
		private readonly factory: WorkerFactory,
		private readonly size: number
	) {
		super();
	}

	protected derive(password: string, salt: Uint8Array, params: KeyParams): Promise<Uint8Array> {
		return this.viaWorker(
			{ id: 0, op: 'derive', password, salt, params },
			(reply) => {
				if (!reply.key) throw new Error(reply.error ?? 'Key derivation failed');
				return reply.key;
			},
			() => deriveKey(password, salt, params)
		);
	}

	private async viaWorker<T>(
		request: BatchRequest,
		take: (reply: BatchReply) => T,
		inline: () => T | Promise<T>
	): Promise<T> {
		if (!this.fallback) {
			try {
				return take(await this.post(request));
			} catch (err) {
				if (!this.fallback) throw err;
			}
		}
		return inline();
	}

	private post(request: BatchRequest): Promise<BatchReply> {
		const derive = request.op === 'derive';
		const slot = this.pick(derive);
		if (!slot) {
			return Promise.reject(new Error('No cipher worker'));
		}
		const id = ++this.seq;
		slot.outstanding++;
		if (derive) slot.deriving++;
		return new Promise<BatchReply>((resolve, reject) => {
			this.pending.set(id, { resolve, reject, slot, derive });
			slot.worker.postMessage({ ...request, id }, buffersOf(request.blobs ?? []));
		}).then((reply) => {
			if (reply.error && !reply.key && !reply.results && !reply.blobs && !reply.texts) throw new Error(reply.error);
			return reply;
		});
	}

	/**
	 * A worker for the request. A key derivation holds its worker for a second
	 * or more (far longer on a busy machine), so derivations never take the
	 * pool's last worker and reads go to the least busy worker that is not
	 * deriving: a store whose key is ready is not kept waiting behind the key
	 * derivations of stores opening at the same time.
	 */
	private pick(derive: boolean): PoolWorker | null {
		const room = derive ? Math.max(1, this.size - 1) : this.size;
		const load = (slot: PoolWorker) => slot.outstanding + (derive ? 0 : slot.deriving * this.size * 64);
		let best: PoolWorker | null = null;
		for (const slot of this.workers.slice(0, room)) if (!best || load(slot) < load(best)) best = slot;
		if ((!best || load(best) > 0) && this.workers.length < room) best = this.start() ?? best;
		return best;
	}

	private start(): PoolWorker | null {
		try {
			const slot: PoolWorker = { worker: this.factory(), outstanding: 0, deriving: 0 };
			slot.worker.onmessage = (event: MessageEvent<BatchReply>) => {
				const entry = this.pending.get(event.data.id);
				this.pending.delete(event.data.id);
				if (entry) {
					entry.slot.outstanding--;
					if (entry.derive) entry.slot.deriving--;
					entry.resolve(event.data);
				}
			};
			slot.worker.onerror = (event) => this.broken(event.message || 'Cipher worker failed');
			this.workers.push(slot);
			return slot;
		} catch (err) {
			if (this.workers.length === 0) this.broken(String(err));
			return null;
		}
	}

	/** A worker that cannot load must not strand the stores: finish inline. */
	private broken(message: string): void {
		this.fallback ??= new InlineCipherService();
		for (const slot of this.workers) slot.worker.terminate();
		this.workers = [];
		const waiting = [...this.pending.values()];
		this.pending.clear();
		for (const entry of waiting) entry.reject(new Error(message));
	}
}

let shared: CipherService | null = null;

/** The page-wide service: workers in a browser, inline elsewhere. */
export function cipherService(): CipherService {
	if (!shared) {
		if (typeof Worker !== 'undefined' && typeof window !== 'undefined') {
			const cores = (typeof navigator !== 'undefined' && navigator.hardwareConcurrency) || 2;
			shared = new WorkerCipherService(
				() => new Worker(new URL('./cipher.worker.ts', import.meta.url), { type: 'module' }),
				Math.max(1, Math.min(4, cores - 1))
			);
		} else {
			shared = new InlineCipherService();
		}
	}
	return shared;
}

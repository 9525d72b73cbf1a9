// @vitest-environment node
// Document upload and deletion through the real native library (served by the
// test geometry server) against the S3-compatible object-store stand-in.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import type { Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { settings } from '$lib/frame/settings';
import { createStore } from '../../../../standins/object-store/server.mjs';
import { startGeometryServer } from '../../../tests/browser/mapGeometryHost.mjs';
import { deleteEntries, keyFromStoredUrl, uploadDocument, uploadEntries } from './documents';
import type { ProofFile } from './records';
import { fakeServices } from './testServices';

const R = 'righter_1734400000000_k2x9a';
const credentials = { region: 'cn-test-1', accessKey: 'tenure-test', secretKey: 'tenure-secret-key' };
const data = mkdtempSync(path.join(tmpdir(), 'tenure-objects-'));
let store: Server;
let storeOrigin: string;
let library: Awaited<ReturnType<typeof startGeometryServer>>;

beforeAll(async () => {
	// Stored documents are shown by plain URL, as the run's object store serves them.
	store = createStore({ data, bucket: settings.objectStorageBucket, publicRead: true, ...credentials });
	await new Promise<void>((resolve) => store.listen(0, '127.0.0.1', resolve));
	storeOrigin = `http://127.0.0.1:${(store.address() as AddressInfo).port}`;
	// The library reads its object-store settings from the environment it starts with.
	Object.assign(process.env, {
		QUARVO_S3_ENDPOINT: storeOrigin,
		QUARVO_S3_BUCKET: settings.objectStorageBucket,
		QUARVO_S3_REGION: credentials.region,
		QUARVO_S3_ACCESS_KEY: credentials.accessKey,
		QUARVO_S3_SECRET_KEY: credentials.secretKey
	});
	library = await startGeometryServer();
});

afterAll(async () => {
	library?.stop();
	await new Promise((resolve) => store?.close(resolve));
	rmSync(data, { recursive: true, force: true });
});

function realLibrary() {
	const services = fakeServices();
	services.invoke = async <T,>(command: string, args: Record<string, unknown>) => {
		const reply = await library.call(command, args);
		if (!reply.ok) throw reply.error;
		return reply.value as T;
	};
	return services;
}

/** The object behind a stored URL, fetched from the stand-in at the URL's path. */
async function fetchStored(url: string) {
	const response = await fetch(storeOrigin + new URL(url).pathname);
	return { status: response.status, type: response.headers.get('content-type'), body: Buffer.from(await response.arrayBuffer()) };
}

const pdf = (text: string) => `data:application/pdf;base64,${Buffer.from(text).toString('base64')}`;

describe('documents in the object store through the native library', () => {
	it('writes a Chinese file name at its key, and deletes it', async () => {
		const services = realLibrary();
		const result = await uploadDocument(services, R, 2, '林权 证明.png', `data:image/png;base64,${Buffer.from('png bytes').toString('base64')}`);
		expect(result.successed).toBe(true);
		expect(keyFromStoredUrl(result.url)).toBe(`vqz/${R}/lqzZmcl/林权 证明.png`);
		expect(await fetchStored(result.url)).toEqual({ status: 200, type: 'image/png', body: Buffer.from('png bytes') });

		expect(await deleteEntries(services, [{ name: '林权 证明.png', url: result.url }])).toEqual([]);
		expect((await fetchStored(result.url)).status).toBe(404);
	});

	it('keeps two files of the same name of one holder apart', async () => {
		const services = realLibrary();
		const first: ProofFile[] = [{ name: '协议.pdf', url: '', data: pdf('first agreement') }];
		const second: ProofFile[] = [{ name: '协议.pdf', url: '', data: pdf('second agreement') }];
		// Two agreements of the same holder: each list is uploaded with all of the holder's files as siblings.
		expect(await uploadEntries(services, R, 4, first, [...first, ...second])).toEqual([]);
		expect(await uploadEntries(services, R, 4, second, [...first, ...second])).toEqual([]);
		expect([first[0].url, second[0].url].map(keyFromStoredUrl)).toEqual([`vqz/${R}/xyZmcl/协议.pdf`, `vqz/${R}/xyZmcl/协议(2).pdf`]);
		expect((await fetchStored(first[0].url)).body.toString()).toBe('first agreement');
		expect((await fetchStored(second[0].url)).body.toString()).toBe('second agreement');

		expect(await deleteEntries(services, first)).toEqual([]);
		expect((await fetchStored(first[0].url)).status).toBe(404);
		expect((await fetchStored(second[0].url)).body.toString()).toBe('second agreement');
		await deleteEntries(services, second);
		expect((await fetchStored(second[0].url)).status).toBe(404);
	});

	it('reports an upload the store refuses as failed', async () => {
		const services = realLibrary();
		process.env.QUARVO_S3_SECRET_KEY = 'wrong';
		const refused = await startGeometryServer();
		process.env.QUARVO_S3_SECRET_KEY = credentials.secretKey;
		try {
			services.invoke = async <T,>(command: string, args: Record<string, unknown>) => (await refused.call(command, args)).value as T;
			expect(await uploadDocument(services, R, 5, '附件.pdf', pdf('x'))).toMatchObject({ successed: false, url: '' });
		} finally {
			refused.stop();
		}
	});
});

/**
 * The developers' database test page: a local browser database "test" in live
 * two-way replication with the database "test" on a test document server. The
 * server's address and credentials are deployment settings; they are not the
 * login token and never appear in a log line.
 */
import PouchDB from 'pouchdb-browser';
import { bytesToBase64 } from '$lib/frame/base64';
import { settings } from '$lib/frame/settings';

export const TEST_DATABASE = 'test';

export interface TestDocument {
  _id: string;
  _rev: string;
  title: string;
  timestamp: string;
}

/** The part of the database API this page uses. */
export interface TestDatabase {
  info(): Promise<Record<string, unknown>>;
  allDocs(options: Record<string, unknown>): Promise<{ rows: { doc?: TestDocument | null }[] }>;
  post(doc: Omit<TestDocument, '_id' | '_rev'>): Promise<{ ok: boolean; id: string; rev: string }>;
  put(doc: TestDocument): Promise<{ ok: boolean; id: string; rev: string }>;
  destroy(): Promise<unknown>;
  sync(remote: TestDatabase, options: Record<string, unknown>): TestReplication;
}

export interface TestReplication {
  on(event: 'change' | 'error', listener: (value: unknown) => void): TestReplication;
  cancel(): void;
}

export interface TestServer {
  origin: string;
  user: string;
  password: string;
}

export const testServer: TestServer = {
  origin: settings.testDocumentDbOrigin,
  user: settings.testDocumentDbUser,
  password: settings.testDocumentDbPassword
};

export function isConfigured(server: TestServer): boolean {
  return server.origin !== '' && server.user !== '';
}

/** "Basic " and the Base64 of user:password in UTF-8. */
export function basicAuthorization(user: string, password: string): string {
  return `Basic ${bytesToBase64(new TextEncoder().encode(`${user}:${password}`))}`;
}

type Fetch = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

/** Every request to the test server carries the Basic authorization. */
export function basicFetch(authorization: string, baseFetch?: Fetch): Fetch {
  return (input, init = {}) => {
    const headers = new Headers(init.headers);
    headers.set('Authorization', authorization);
    return (baseFetch ?? globalThis.fetch)(input, { ...init, headers });
  };
}

export function openLocal(): TestDatabase {
  return new PouchDB(TEST_DATABASE) as unknown as TestDatabase;
}

export function openRemote(server: TestServer): TestDatabase {
  return new PouchDB(`${server.origin}/${TEST_DATABASE}`, {
    fetch: basicFetch(basicAuthorization(server.user, server.password))
  }) as unknown as TestDatabase;
}

/** All documents with their bodies, newest id first, without empty entries. */
export async function listDocuments(db: TestDatabase): Promise<TestDocument[]> {
  const { rows } = await db.allDocs({ include_docs: true, descending: true });
  return rows.map((row) => row.doc).filter((doc): doc is TestDocument => !!doc);
}

/** The title a saved edit writes: the field's text, or the old title when it is empty. */
export function editedTitle(doc: Pick<TestDocument, 'title'>, field: string): string {
  return field === '' ? doc.title : field;
}

/** Errors as a record of their own fields (JSON.stringify of an Error gives "{}"). */
function loggable(data: unknown): unknown {
  if (data instanceof Error) {
    const { name, message } = data;
    const status = (data as { status?: unknown }).status;
    return status === undefined ? { name, message } : { name, message, status };
  }
  return data;
}

/** One log line: the local time of day, the label and the data as JSON. */
export function logLine(label: string, data: unknown, now: Date = new Date()): string {
  const time = now.toLocaleTimeString('zh-CN', { hour12: false });
  let json: string | undefined;
  try {
    json = JSON.stringify(loggable(data));
  } catch {
    json = String(data);
  }
  return `${time} - ${label}: ${json}`;
}

export function errorMessage(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : String(error);
}

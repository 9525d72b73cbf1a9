export interface DocServer {
	url: string;
	db(name: string): PouchDB.Database<Record<string, unknown>>;
	requests: { url: string; authorization: string | undefined }[];
	close(): Promise<void>;
}
export function startDocServer(options: { token: string }): Promise<DocServer>;

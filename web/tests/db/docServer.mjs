// A CouchDB-protocol document server on loopback over in-memory databases, for
// the document-store tests and benchmark. Every request must carry the token as
// the raw Authorization value; pages from another origin are answered with CORS.
import http from 'node:http';
import { hearEarlyClose, isChangesRequest } from '../../../standins/lib/changes-feeds.mjs';

// The document database's browser build (the one the page uses) runs under node
// given these two globals.
globalThis.self ??= globalThis;
globalThis.navigator ??= { userAgent: 'node' };
const { default: PouchDB } = await import('pouchdb-browser');
const { default: memory } = await import('pouchdb-adapter-memory');
const { default: expressPouchDB } = await import('express-pouchdb');

PouchDB.plugin(memory);
let servers = 0;

export async function startDocServer({ token }) {
	const ServerPouch = PouchDB.defaults({ adapter: 'memory', prefix: `docsrv${++servers}_` });
	const app = expressPouchDB(ServerPouch, { mode: 'minimumForPouchDB', inMemoryConfig: true });
	const requests = [];
	let inFlight = 0;
	const server = http.createServer((req, res) => {
		inFlight++;
		res.on('close', () => inFlight--);
		const origin = req.headers.origin;
		if (origin) {
			res.setHeader('Access-Control-Allow-Origin', origin);
			res.setHeader('Access-Control-Allow-Credentials', 'true');
			res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, Accept');
			res.setHeader('Access-Control-Allow-Methods', 'GET, PUT, POST, DELETE, HEAD, OPTIONS');
		}
		if (req.method === 'OPTIONS') {
			res.writeHead(204);
			res.end();
			return;
		}
		requests.push({ url: req.url ?? '', authorization: req.headers.authorization });
		if (req.headers.authorization !== token) {
			res.writeHead(401, { 'Content-Type': 'application/json' });
			res.end(JSON.stringify({ error: 'unauthorized', reason: 'bad token' }));
			return;
		}
		if (isChangesRequest(req)) hearEarlyClose(req);
		app(req, res);
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	const { port } = server.address();
	return {
		url: `http://127.0.0.1:${port}/`,
		db: (name) => new ServerPouch(name),
		requests,
		// Requests a stopped replication still has under way are let finish, so
		// the client does not meet a torn connection after its test; only what
		// is still open after a grace (a long-polled change feed) is cut.
		close: async () => {
			const closed = new Promise((resolve) => server.close(() => resolve()));
			server.closeIdleConnections();
			for (let waited = 0; inFlight > 0 && waited < 1000; waited += 25) {
				await new Promise((resolve) => setTimeout(resolve, 25));
			}
			server.closeAllConnections();
			await closed;
		}
	};
}

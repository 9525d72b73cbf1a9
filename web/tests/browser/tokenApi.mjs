// A business API stand-in that refuses every stored token with 401 and answers
// requests without one with {code: 1}, so the login page does not loop.
import { createServer } from 'node:http';

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS'
};

export async function startTokenApi() {
  const requests = [];
  const server = createServer((req, res) => {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS).end();
      return;
    }
    requests.push({ method: req.method, url: req.url, authorization: req.headers.authorization });
    const refused = typeof req.headers.authorization === 'string';
    res.writeHead(refused ? 401 : 200, { ...CORS, 'Content-Type': 'application/json' });
    res.end(JSON.stringify(refused ? { msg: 'token expired' } : { code: 1, data: [], content: '' }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve))
  };
}

// The picture host: 130 numbered avatar presets under /face/, company logos
// under /logo/ (the seeded one drawn, registered ones as uploaded) and seal
// pictures under /seal/.
import { createJsonServer, sendBytes, sendJson } from '../lib/http.mjs';
import { numberBadgePng } from '../lib/png.mjs';

export const AVATAR_COUNT = 130;
const DRAWN = /^\/(face|logo|seal)\/([1-9]\d{0,5})\.png$/;

export function createPictureHost({ pictures, extraOrigins = [] }) {
  const drawn = new Map();
  const server = createJsonServer(
    (req, res) => {
      if (req.method !== 'GET' && req.method !== 'HEAD') return sendJson(res, 405, { error: 'method not allowed' });
      const pathname = new URL(req.url, 'http://standin').pathname;
      const uploaded = pictures.get(pathname);
      if (uploaded) return sendBytes(res, 200, uploaded.type, uploaded.bytes, { 'Cache-Control': 'no-cache' });
      const m = DRAWN.exec(pathname);
      if (!m || (m[1] === 'face' && Number(m[2]) > AVATAR_COUNT)) return sendJson(res, 404, { error: 'not found' });
      if (!drawn.has(pathname)) drawn.set(pathname, numberBadgePng(Number(m[2]), m[1] === 'face' ? 64 : 128));
      sendBytes(res, 200, 'image/png', drawn.get(pathname), { 'Cache-Control': 'public, max-age=3600' });
    },
    { extraOrigins },
  );
  return { server };
}

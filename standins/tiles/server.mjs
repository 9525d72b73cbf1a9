// The raster tile service: imagery (img) and place labels (cia) as 256-pixel
// XYZ tiles up to zoom 18, for requests that carry the tile token. Tiles are
// drawn in code: a coloured checker for imagery, a transparent grid with the
// tile's z/x/y for labels.
import { createJsonServer, sameSecret, sendBytes, sendJson } from '../lib/http.mjs';
import { Canvas } from '../lib/png.mjs';

export const MAX_ZOOM = 18;
export const TILE_SIZE = 256;
export const DEFAULT_TILE_TOKEN = 'standin-tile-token';
const TILE_PATH = /^\/base\/v1\/(img|cia)\/(\d{1,2})\/(\d{1,6})\/(\d{1,6})$/;

export function drawTile(layer, z, x, y) {
  const label = `${z}/${x}/${y}`;
  if (layer === 'img') {
    const light = [118, 160, 96, 255];
    const dark = (x + y) % 2 ? [64, 110, 72, 255] : [92, 128, 70, 255];
    const canvas = new Canvas(TILE_SIZE, TILE_SIZE, light);
    for (let cy = 0; cy < 8; cy++) {
      for (let cx = 0; cx < 8; cx++) if ((cx + cy) % 2) canvas.fillRect(cx * 32, cy * 32, 32, 32, dark);
    }
    canvas.fillRect(8, 8, label.length * 12 + 8, 24, [0, 0, 0, 140]);
    canvas.text(12, 12, label, 3, [255, 255, 255, 255]);
    return canvas.toPng();
  }
  const canvas = new Canvas(TILE_SIZE, TILE_SIZE, [0, 0, 0, 0]);
  const edge = [255, 240, 120, 220];
  canvas.fillRect(0, 0, TILE_SIZE, 2, edge);
  canvas.fillRect(0, 0, 2, TILE_SIZE, edge);
  canvas.text(12, TILE_SIZE - 28, label, 3, [255, 255, 255, 255]);
  return canvas.toPng();
}

export function createTileServer({ tileToken = DEFAULT_TILE_TOKEN, extraOrigins = [] } = {}) {
  const fresh = () => ({
    img: 0,
    cia: 0,
    refused: { token: 0, zoom: 0, range: 0 },
    maxZoom: { img: -1, cia: -1 },
  });
  let counts = fresh();
  const server = createJsonServer(
    (req, res) => {
      const url = new URL(req.url, 'http://standin');
      if (url.pathname === '/__test/tiles') {
        if (req.method === 'POST') counts = fresh();
        return sendJson(res, 200, { code: 1, ...counts });
      }
      const m = req.method === 'GET' || req.method === 'HEAD' ? TILE_PATH.exec(url.pathname) : null;
      if (!m) return sendJson(res, 404, { error: 'not found' });
      const [, layer, zs, xs, ys] = m;
      const [z, x, y] = [Number(zs), Number(xs), Number(ys)];
      if (!sameSecret(url.searchParams.get('token') ?? '', tileToken)) {
        counts.refused.token++;
        return sendJson(res, 403, { error: 'invalid token' });
      }
      if (z > MAX_ZOOM) {
        counts.refused.zoom++;
        return sendJson(res, 404, { error: `zoom above ${MAX_ZOOM}` });
      }
      if (x >= 2 ** z || y >= 2 ** z) {
        counts.refused.range++;
        return sendJson(res, 404, { error: 'tile outside the grid' });
      }
      counts[layer]++;
      counts.maxZoom[layer] = Math.max(counts.maxZoom[layer], z);
      sendBytes(res, 200, 'image/png', drawTile(layer, z, x, y), { 'Cache-Control': 'public, max-age=86400' });
    },
    { extraOrigins },
  );
  return { server, counts: () => counts };
}

// The tile cache of the tile cache page: a memory cache of object URLs in front
// of a disk cache in the application cache folder, filled ahead of the renderer
// with the tiles of the next deeper level.

/** Least recently used map of tile URL to object URL; an evicted entry's object URL is released. */
export class LRUCache {
  private readonly entries = new Map<string, string>();

  constructor(
    readonly capacity = 1000,
    private readonly release: (objectUrl: string) => void = (url) => URL.revokeObjectURL(url)
  ) {}

  get size(): number {
    return this.entries.size;
  }

  get(key: string): string | null {
    const value = this.entries.get(key);
    if (value === undefined) return null;
    this.entries.delete(key);
    this.entries.set(key, value);
    return value;
  }

  put(key: string, value: string): void {
    const old = this.entries.get(key);
    if (old !== undefined) {
      this.entries.delete(key);
      if (old !== value) this.release(old);
    } else if (this.entries.size >= this.capacity) {
      const [oldestKey, oldestValue] = this.entries.entries().next().value as [string, string];
      this.entries.delete(oldestKey);
      this.release(oldestValue);
    }
    this.entries.set(key, value);
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  clear(): void {
    for (const value of this.entries.values()) this.release(value);
    this.entries.clear();
  }
}

export const TILE_FOLDER = 'tiles';
export const MAX_POSITIONS_PER_PASS = 100;
export const TILE_WORDS = ['img', 'cia'] as const;

/** The path segment after "v1" that names the layer ("img" or "cia"). */
export function layerSegment(url: string): string | null {
  try {
    return new URL(url).pathname.split('/')[3] || null;
  } catch {
    return null;
  }
}

/**
 * The disk cache's name of a tile: "tiles/" + layer + "_" + z + "_" + x + "_" + y + ".webp",
 * from the URL's path alone, whatever its query (and so its token). Null for a
 * URL that is not a tile address, so nothing else can name a file.
 */
export function tileFileName(url: string): string | null {
  let segments: string[];
  try {
    segments = new URL(url).pathname.split('/');
  } catch {
    return null;
  }
  const layer = segments[3];
  const [z, x, y] = segments.slice(-3);
  if (!layer || !/^[a-z]+$/.test(layer) || ![z, x, y].every((n) => /^\d{1,7}$/.test(n ?? ''))) return null;
  return `${TILE_FOLDER}/${layer}_${z}_${x}_${y}.webp`;
}

/** The level a pass preloads: the next deeper one. */
export function preloadLevel(zoom: number): number {
  return Math.ceil(zoom) + 1;
}

export function tileColumn(longitude: number, z: number): number {
  return Math.floor(((longitude + 180) / 360) * 2 ** z);
}

export function tileRow(latitude: number, z: number): number {
  const lat = (latitude * Math.PI) / 180;
  return Math.floor(((1 - Math.log(Math.tan(lat) + 1 / Math.cos(lat)) / Math.PI) / 2) * 2 ** z);
}

export interface TileRange {
  z: number;
  x: [number, number];
  y: [number, number];
}

const clamp = (value: number, max: number) => Math.min(Math.max(value, 0), max);

/** Columns from the west edge to the east, rows from the north edge to the south, inside the grid of level z. */
export function tileRange(bounds: { west: number; south: number; east: number; north: number }, z: number): TileRange {
  const last = 2 ** z - 1;
  return {
    z,
    x: [clamp(tileColumn(bounds.west, z), last), clamp(tileColumn(bounds.east, z), last)],
    y: [clamp(tileRow(bounds.north, z), last), clamp(tileRow(bounds.south, z), last)]
  };
}

/** The tile positions of a range, column by column, at most `limit` of them. */
export function positions(range: TileRange, limit = MAX_POSITIONS_PER_PASS): [number, number][] {
  const out: [number, number][] = [];
  for (let x = range.x[0]; x <= range.x[1]; x++) {
    for (let y = range.y[0]; y <= range.y[1]; y++) {
      if (out.length >= limit) return out;
      out.push([x, y]);
    }
  }
  return out;
}

/** A template filled for one position, with its layer segment swapped for the given word. */
export function tileUrl(template: string, layer: string, word: string, z: number, x: number, y: number): string {
  return template
    .replace('{z}', String(z))
    .replace('{x}', String(x))
    .replace('{y}', String(y))
    .replace(`v1/${layer}`, `v1/${word}`);
}

/**
 * Only a whole image answer may enter the disk cache: a success status, an image
 * type, a body, and all the bytes the answer announced. An error page, a refusal
 * or a cut-off body would otherwise be served as that tile for good.
 */
export function completeImage(status: number, contentType: string | null, contentLength: string | null, bytes: Uint8Array): boolean {
  if (status < 200 || status > 299) return false;
  if (!contentType || !contentType.toLowerCase().startsWith('image/')) return false;
  if (bytes.length === 0) return false;
  if (contentLength !== null && contentLength !== '' && Number(contentLength) !== bytes.length) return false;
  return true;
}

import { describe, expect, it, vi } from 'vitest';
import { boundsOf, firstRing, maskAround, parseShpAnswer, WORLD_RING } from './shpDisplay';
import { completeImage, LRUCache, positions, preloadLevel, tileFileName, tileRange, tileUrl } from './tileCache';
import type { TileDisk } from './tileDisk';
import { preloadPass } from './tilePreload';

const ring = [[1, 1], [2, 1], [2, 2], [1, 1]];

describe('shapefile display', () => {
  it.each([
    ['an empty answer', '', 'GeoJSON数据为空'],
    ['no answer', null, 'GeoJSON数据为空'],
    ['text that is not JSON', '{', '无效的GeoJSON格式'],
    ['a single feature', JSON.stringify({ type: 'Feature', geometry: null }), '无效的GeoJSON格式'],
    ['a collection without features', JSON.stringify({ type: 'FeatureCollection' }), '无效的GeoJSON格式']
  ])('refuses %s', (_name, answer, message) => {
    expect(() => parseShpAnswer(answer)).toThrow(message);
  });

  it('takes a FeatureCollection as text or value', () => {
    const fc = { type: 'FeatureCollection', features: [] };
    expect(parseShpAnswer(JSON.stringify(fc))).toEqual(fc);
    expect(parseShpAnswer(fc)).toEqual(fc);
  });

  it.each([
    ['a polygon', [ring, [[1.2, 1.2], [1.3, 1.2], [1.3, 1.3], [1.2, 1.2]]], ring],
    ['a multipolygon', [[ring], [[[5, 5], [6, 5], [6, 6], [5, 5]]]], ring],
    ['nothing', [], []]
  ])('veils everything but the first ring of %s', (_name, coordinates, hole) => {
    expect(firstRing(coordinates)).toEqual(hole);
    expect(maskAround(coordinates).geometry.coordinates).toEqual([WORLD_RING, hole]);
  });

  it('bounds every position at any depth, and nothing as null', () => {
    expect(boundsOf([[ring], [[[[-3, 4], [0, 9]]]], [5, -1]])).toEqual([[-3, -1], [5, 9]]);
    expect(boundsOf([[], undefined])).toBeNull();
  });
});

describe('tile cache', () => {
  it('releases the least recently used object URL once 1000 are held', () => {
    const released: string[] = [];
    const cache = new LRUCache(1000, (url) => released.push(url));
    for (let i = 0; i < 1000; i++) cache.put(`t${i}`, `blob:${i}`);
    expect(cache.get('t0')).toBe('blob:0'); // now the most recently used
    cache.put('t1000', 'blob:1000');
    expect(released).toEqual(['blob:1']);
    expect(cache.get('t1')).toBeNull();
    expect(cache.size).toBe(1000);
    cache.put('t0', 'blob:0b');
    expect(released).toEqual(['blob:1', 'blob:0']);
  });

  it.each([
    ['https://t.example/base/v1/img/14/13460/6208?tmsIds=w&format=webp&token=abc', 'tiles/img_14_13460_6208.webp'],
    ['https://t.example/base/v1/img/14/13460/6208?tmsIds=w&format=webp&token=other', 'tiles/img_14_13460_6208.webp'],
    ['https://t.example/base/v1/cia/3/1/2', 'tiles/cia_3_1_2.webp'],
    ['https://t.example/base/v1/../../etc/1/2/3', null],
    ['https://t.example/base/v1/img/a/b/c', null],
    ['not a url', null]
  ])('names the disk file of %s', (url, name) => expect(tileFileName(url)).toBe(name));

  it('preloads the next deeper level and its range in view', () => {
    expect(preloadLevel(12.3)).toBe(14);
    expect(preloadLevel(12)).toBe(13);
    const range = tileRange({ west: 116.3, south: 39.85, east: 116.5, north: 39.95 }, 14);
    expect(range).toEqual({ z: 14, x: [13484, 13494], y: [6205, 6211] });
    expect(positions(range, 100)).toHaveLength(77);
    expect(positions(range, 8)).toEqual([[13484, 6205], [13484, 6206], [13484, 6207], [13484, 6208], [13484, 6209], [13484, 6210], [13484, 6211], [13485, 6205]]);
  });

  it('fills a template for both layers', () => {
    const template = 'https://t.example/base/v1/img/{z}/{x}/{y}?token=a';
    expect(tileUrl(template, 'img', 'cia', 3, 1, 2)).toBe('https://t.example/base/v1/cia/3/1/2?token=a');
  });

  it.each([
    [200, 'image/png', '3', 3, true],
    [200, 'image/webp', null, 3, true],
    [403, 'image/png', '3', 3, false],
    [200, 'application/json', '20', 20, false],
    [200, 'image/png', '10', 3, false],
    [200, 'image/png', null, 0, false]
  ])('takes status %i, type %s, length %s with %i bytes as complete: %s', (status, type, length, size, ok) => {
    expect(completeImage(status, type, length, new Uint8Array(size))).toBe(ok);
  });
});

describe('preload pass', () => {
  function fakeDisk(onDisk: Set<string>, refused = new Set<string>()): TileDisk & { downloads: string[] } {
    const downloads: string[] = [];
    return {
      downloads,
      prepare: async () => {},
      download: async (url) => {
        downloads.push(url);
        if (!refused.has(url)) onDisk.add(url);
      },
      read: async (url) => (onDisk.has(url) ? new Blob(['x']) : null)
    };
  }

  const view = (setTiles = vi.fn()) => ({
    zoom: 12.3,
    bounds: { west: 116.3, south: 39.85, east: 116.31, north: 39.86 },
    sources: [{ id: 'xingtu', tiles: ['https://t/base/v1/img/{z}/{x}/{y}?token=a'] }],
    setTiles
  });

  it('reads tiles on disk, downloads the rest, and sets the templates again', async () => {
    const onDisk = new Set(['https://t/base/v1/img/14/13484/6210?token=a']);
    const disk = fakeDisk(onDisk);
    const cache = new LRUCache(1000, () => {});
    const setTiles = vi.fn();
    let n = 0;
    const added = await preloadPass(view(setTiles), { cache, disk, objectUrl: () => `blob:${n++}` });
    expect(added).toBe(2 * 4);
    expect(disk.downloads).not.toContain('https://t/base/v1/img/14/13484/6210?token=a');
    expect(disk.downloads).toHaveLength(7);
    expect(cache.has('https://t/base/v1/cia/14/13484/6210?token=a')).toBe(true);
    expect(setTiles).toHaveBeenCalledWith('xingtu', ['https://t/base/v1/img/{z}/{x}/{y}?token=a']);
    // A second pass finds everything in memory and leaves the source alone.
    setTiles.mockClear();
    expect(await preloadPass(view(setTiles), { cache, disk, objectUrl: () => 'blob:again' })).toBe(0);
    expect(setTiles).not.toHaveBeenCalled();
  });

  it('goes on past a tile that could not be cached', async () => {
    const refused = new Set(['https://t/base/v1/img/14/13484/6210?token=a']);
    const disk = fakeDisk(new Set(), refused);
    const cache = new LRUCache(1000, () => {});
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await preloadPass(view(), { cache, disk, objectUrl: () => 'blob:x' })).toBe(7);
    expect(cache.has('https://t/base/v1/img/14/13484/6210?token=a')).toBe(false);
    expect(errors).toHaveBeenCalledWith('预加载瓦片失败:', 'https://t/base/v1/img/14/13484/6210?token=a', expect.any(Error));
  });
});

// One preload pass of the tile cache page: the tiles of the next deeper level
// in view, for every raster source, from disk or the network into memory.
import { LRUCache, layerSegment, MAX_POSITIONS_PER_PASS, positions, preloadLevel, TILE_WORDS, tileRange, tileUrl } from './tileCache';
import type { TileDisk } from './tileDisk';

export interface PreloadView {
  zoom: number;
  bounds: { west: number; south: number; east: number; north: number };
  /** The raster sources of the style, in style order. */
  sources: { id: string; tiles: string[] }[];
  /** Sets a source's templates again, so the renderer asks for its tiles anew. */
  setTiles(id: string, tiles: string[]): void;
}

export interface PreloadDeps {
  cache: LRUCache;
  disk: TileDisk;
  objectUrl?: (blob: Blob) => string;
}

async function intoMemory(url: string, deps: PreloadDeps, objectUrl: (blob: Blob) => string): Promise<boolean> {
  const cached = await deps.disk.read(url);
  if (cached) {
    deps.cache.put(url, objectUrl(cached));
    console.log('成功加入内存缓存:', url);
    return true;
  }
  await deps.disk.download(url);
  const fetched = await deps.disk.read(url);
  if (!fetched) throw new Error('瓦片未能写入缓存');
  deps.cache.put(url, objectUrl(fetched));
  console.log('预网络加载瓦片成功:', url);
  return true;
}

/** Runs one pass; gives the number of tiles that entered the memory cache. */
export async function preloadPass(view: PreloadView, deps: PreloadDeps): Promise<number> {
  const objectUrl = deps.objectUrl ?? ((blob: Blob) => URL.createObjectURL(blob));
  let added = 0;
  try {
    const range = tileRange(view.bounds, preloadLevel(view.zoom));
    console.log(`预加载瓦片范围: 层级=${range.z}, X=${range.x[0]}-${range.x[1]}, Y=${range.y[0]}-${range.y[1]}`);
    // At most 100 positions per pass, counted over all sources together.
    let budget = MAX_POSITIONS_PER_PASS;
    for (const source of view.sources) {
      console.log('处理图层源: ' + source.id);
      const template = source.tiles[0];
      console.log('URL模板:', template);
      const layer = template ? layerSegment(template) : null;
      if (!template || !layer) continue;
      const chosen = positions(range, budget);
      budget -= chosen.length;
      let sourceAdded = 0;
      for (const [x, y] of chosen) {
        for (const word of TILE_WORDS) {
          const url = tileUrl(template, layer, word, range.z, x, y);
          if (deps.cache.has(url)) continue;
          try {
            if (await intoMemory(url, deps, objectUrl)) sourceAdded += 1;
          } catch (error) {
            console.error('预加载瓦片失败:', url, error);
          }
        }
      }
      if (sourceAdded > 0) view.setTiles(source.id, [...source.tiles]);
      added += sourceAdded;
    }
  } catch (error) {
    console.error('预加载过程失败:', error);
  }
  return added;
}

// The tile cache's disk side: files in the folder "tiles" of the application
// cache folder, through the shell's file-system access.
import { exists, invoke, mkdir, readFile, writeFile } from '$lib/frame/host';
import { completeImage, TILE_FOLDER, tileFileName } from './tileCache';

export interface TileDisk {
  prepare(): Promise<void>;
  /** Downloads the tile unless its file exists. */
  download(url: string): Promise<void>;
  /** The tile's bytes as an image blob, or null when it is not on disk. */
  read(url: string): Promise<Blob | null>;
}

async function cacheFolder(): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: 'appCache' });
}

export function hostTileDisk(fetchImpl: typeof fetch = (...a) => fetch(...a)): TileDisk {
  let root: Promise<string> | null = null;
  const folder = () => (root ??= cacheFolder());
  const pathOf = async (url: string) => {
    const name = tileFileName(url);
    if (!name) throw new Error(`不是瓦片地址: ${url}`);
    return `${await folder()}/${name}`;
  };

  return {
    async prepare() {
      await mkdir(`${await folder()}/${TILE_FOLDER}`, { recursive: true });
    },

    async download(url) {
      try {
        const path = await pathOf(url);
        console.log('缓存瓦片路径：', path);
        if (await exists(path)) return;
        const res = await fetchImpl(url, { credentials: 'omit' });
        const bytes = new Uint8Array(await res.arrayBuffer());
        // A compressed answer announces the compressed length, not the bytes we got.
        const length = res.headers.get('content-encoding') ? null : res.headers.get('content-length');
        if (!completeImage(res.status, res.headers.get('content-type'), length, bytes)) {
          throw new Error(`瓦片应答不是完整的图片 (HTTP ${res.status}, ${res.headers.get('content-type') ?? '无类型'})`);
        }
        // Written under a temporary name and renamed, so a file under the tile's
        // name is always a whole tile even if the program stops mid-write.
        const partial = `${path}.part`;
        await writeFile(partial, bytes);
        await invoke('plugin:fs|rename', { oldPath: partial, newPath: path });
        console.log('缓存成功:', url);
      } catch (error) {
        console.error('缓存瓦片出错:', error);
      }
    },

    async read(url) {
      try {
        const path = await pathOf(url);
        if (!(await exists(path))) return null;
        console.log('从缓存读取:', path);
        // The bytes are WebP from the real service; the renderer decodes by content.
        return new Blob([(await readFile(path)) as BlobPart], { type: 'image/png' });
      } catch (error) {
        console.error('从缓存读取瓦片出错:', error);
        return null;
      }
    }
  };
}

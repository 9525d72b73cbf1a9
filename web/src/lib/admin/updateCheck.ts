/**
 * Whether a newer version of the program has been published: the running
 * version comes from the host, the published one from a small manifest on the
 * object-storage endpoint, fetched through the host's HTTP client.
 */
import { httpRequest, invoke } from '$lib/frame/host';
import { objectStorageBaseUrl } from '$lib/tenure/documents';

export const MANIFEST_PATH = 'vqz/razozu/quarvo_vqz_version.json';

export interface VersionInfo {
  version: string;
  build: string;
  platform: string;
}

export interface ManifestEntry {
  version: string;
  forceUpdate?: boolean;
  [key: string]: unknown;
}

/** Keys are platform names ("windows", "linux"). */
export type VersionManifest = Record<string, ManifestEntry>;

export type CheckResult =
  | { hasUpdate: true; updateInfo: ManifestEntry; forceUpdate: unknown }
  | { hasUpdate: false; error?: unknown };

export type UpdateListener = (result: CheckResult & { hasUpdate: true }) => void;

export interface UpdateHost {
  appVersion(): Promise<{ version?: unknown; build_number?: unknown }>;
  deviceInfo(): Promise<{ os_type?: unknown }>;
  /** The manifest's body as text. */
  fetchText(url: string): Promise<string>;
  now(): number;
}

function piecesOf(version: string): number[] {
  return String(version)
    .split('.')
    .map((piece) => {
      const n = piece.trim() === '' ? 0 : Number(piece);
      return Number.isFinite(n) ? n : 0;
    });
}

/** -1 when `latest` is newer than `current`; 0 when equal or older. */
export function compareVersions(current: string, latest: string): -1 | 0 {
  const a = piecesOf(current);
  const b = piecesOf(latest);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x < y) return -1;
    if (x > y) return 0;
  }
  return 0;
}

export function manifestUrl(base: string, now: number): string {
  return base.replace(/\/+$/, '') + '/' + MANIFEST_PATH + '?t=' + now;
}

const hostAccess: UpdateHost = {
  appVersion: () => invoke('get_app_version', {}),
  deviceInfo: () => invoke('get_device_info', {}),
  async fetchText(url) {
    const reply = await httpRequest({ method: 'GET', url });
    return new TextDecoder().decode(reply.body);
  },
  now: () => Date.now()
};

/**
 * The running version. A host that cannot tell it makes this fail: comparing a
 * guessed version with the manifest would announce updates that do not exist.
 */
export async function getVersionInfo(host: UpdateHost = hostAccess): Promise<VersionInfo> {
  const app = await host.appVersion();
  const device = await host.deviceInfo();
  if (typeof app?.version !== 'string' || !app.version) throw new Error('宿主未返回版本号');
  if (typeof device?.os_type !== 'string' || !device.os_type) throw new Error('宿主未返回系统类型');
  return { version: app.version, build: String(app.build_number ?? ''), platform: device.os_type.toLowerCase() };
}

export function createUpdateChecker(host: UpdateHost = hostAccess, base: string = objectStorageBaseUrl()) {
  const listeners: UpdateListener[] = [];

  async function checkForUpdate(): Promise<CheckResult> {
    let info: VersionInfo;
    try {
      info = await getVersionInfo(host);
    } catch (error) {
      console.error('获取版本信息失败:', error);
      return { hasUpdate: false, error };
    }
    try {
      const manifest = JSON.parse(await host.fetchText(manifestUrl(base, host.now()))) as VersionManifest;
      const entry = manifest?.[info.platform];
      if (!entry || typeof entry !== 'object') throw new Error('版本清单中没有平台 ' + info.platform);
      if (typeof entry.version !== 'string') throw new Error('版本清单的版本号无效');
      if (compareVersions(info.version, entry.version) !== -1) return { hasUpdate: false };
      const result = { hasUpdate: true as const, updateInfo: entry, forceUpdate: entry.forceUpdate };
      for (const listener of [...listeners]) {
        try {
          listener(result);
        } catch (error) {
          console.error('更新通知回调错误:', error);
        }
      }
      return result;
    } catch (error) {
      console.error('检查更新失败:', error);
      return { hasUpdate: false, error };
    }
  }

  return {
    checkForUpdate,
    /** The returned function removes the listener again. */
    onUpdate(listener: UpdateListener): () => void {
      listeners.push(listener);
      return () => {
        const index = listeners.indexOf(listener);
        if (index !== -1) listeners.splice(index, 1);
      };
    }
  };
}

export const UpdateChecker = createUpdateChecker();
export const checkForUpdate = UpdateChecker.checkForUpdate;

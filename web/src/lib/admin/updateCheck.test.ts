import { describe, expect, it, vi } from 'vitest';
import { compareVersions, createUpdateChecker, manifestUrl, type UpdateHost } from './updateCheck';

describe('compareVersions', () => {
  it.each([
    ['1.0.1', '1.0.1', 0],
    ['1.0.1', '1.0.10', -1],
    ['1.0.1', '1.1', -1],
    ['1.0.1', '1.0', 0],
    ['1.0', '1.0.0', 0],
    ['1.0.1', '0.9.9', 0],
    ['1.0.9', '1.0.x', 0],
    ['1.0.0', '1.0.x', 0],
    ['1..1', '1.0.2', -1],
    ['2.0', '10.0', -1],
    ['1.2.3', '1.2.3.1', -1],
    ['1.10', '1.9', 0]
  ] as const)('%s against %s gives %i', (current, latest, expected) => {
    expect(compareVersions(current, latest)).toBe(expected);
  });
});

function host(overrides: Partial<UpdateHost> & { manifest?: unknown } = {}): UpdateHost & { urls: string[] } {
  const urls: string[] = [];
  return {
    urls,
    appVersion: async () => ({ version: '1.0.1', build_number: '1', platform: 'linux' }),
    deviceInfo: async () => ({ os_type: 'Linux' }),
    fetchText: async (url: string): Promise<string> => {
      urls.push(url);
      return JSON.stringify(overrides.manifest ?? { linux: { version: '1.0.1', forceUpdate: false } });
    },
    now: () => 1700000000000,
    ...overrides
  };
}

describe('checkForUpdate', () => {
  it('asks the manifest of this platform with a time stamp and reports a newer version to listeners', async () => {
    const h = host({ manifest: { linux: { version: '1.0.10', forceUpdate: true, url: 'x' }, windows: { version: '9.9' } } });
    const checker = createUpdateChecker(h, 'http://127.0.0.1:9000');
    const heard = vi.fn();
    checker.onUpdate(() => {
      throw new Error('broken listener');
    });
    checker.onUpdate(heard);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const result = await checker.checkForUpdate();
    expect(result).toEqual({ hasUpdate: true, updateInfo: { version: '1.0.10', forceUpdate: true, url: 'x' }, forceUpdate: true });
    expect(heard).toHaveBeenCalledWith(result);
    expect(h.urls).toEqual(['http://127.0.0.1:9000/vqz/razozu/quarvo_vqz_version.json?t=1700000000000']);
  });

  it('reports no update, without an error, for the same or an older version', async () => {
    for (const version of ['1.0.1', '1.0', '0.9.9']) {
      const result = await createUpdateChecker(host({ manifest: { linux: { version } } }), 'http://o').checkForUpdate();
      expect(result).toEqual({ hasUpdate: false });
    }
  });

  it.each([
    ['a manifest without this platform', { manifest: { windows: { version: '2.0.0' } } }],
    ['an entry without a version text', { manifest: { linux: { version: 2 } } }],
    ['a body that is not JSON', { fetchText: async (): Promise<string> => '<html>Not Found</html>' }],
    ['a failed request', { fetchText: async (): Promise<string> => Promise.reject('url not allowed') }],
    ['a failed version command', { appVersion: async () => Promise.reject('Command get_app_version not found') }],
    ['a failed device command', { deviceInfo: async () => Promise.reject('no device') }]
  ] as const)('%s gives an error result and never an update', async (_name, overrides) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // A manifest far ahead of any real version: a guessed running version would announce it.
    const h = host({ manifest: { linux: { version: '2.0.0' } }, ...(overrides as Partial<UpdateHost>) });
    const heard = vi.fn();
    const checker = createUpdateChecker(h, 'http://o');
    checker.onUpdate(heard);
    const result = await checker.checkForUpdate();
    expect(result.hasUpdate).toBe(false);
    expect(result).toHaveProperty('error');
    expect(heard).not.toHaveBeenCalled();
  });

  it('joins the endpoint and the manifest path with one slash', () => {
    expect(manifestUrl('http://o/', 5)).toBe('http://o/vqz/razozu/quarvo_vqz_version.json?t=5');
  });
});

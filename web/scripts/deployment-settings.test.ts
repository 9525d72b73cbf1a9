// @vitest-environment node
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { loadDeploymentSettings } from './deployment-settings.js';

const dir = mkdtempSync(join(tmpdir(), 'deployment-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const origins = {
  businessApiOrigin: 'http://127.0.0.1:18080/',
  documentDbOrigin: 'http://127.0.0.1:18081',
  objectStorageOrigin: 'http://127.0.0.1:18082',
  pictureOrigin: 'http://127.0.0.1:18083',
  tileOrigin: 'http://127.0.0.1:18084',
  officeOrigin: 'http://127.0.0.1:18085'
};

function load(settings: Record<string, unknown>, env: Record<string, string> = {}) {
  const file = join(dir, `settings-${Math.random().toString(36).slice(2)}.json`);
  writeFileSync(file, JSON.stringify(settings));
  return loadDeploymentSettings({ TENURIST_DEPLOYMENT: file, ...env });
}

describe('loadDeploymentSettings', () => {
  it('reads the origins without a trailing slash, the password as given and the tile token from the environment', () => {
    const settings = load({ ...origins, objectStorageBucket: 'vqz', documentStorePassword: '20250424' }, { TENURIST_TILE_TOKEN: 'ab' });
    expect(settings.businessApiOrigin).toBe('http://127.0.0.1:18080');
    expect(settings.documentStorePassword).toBe('20250424');
    expect(settings.tileToken).toBe('ab');
  });

  it('takes the editor and test-database settings when given and leaves them empty otherwise', () => {
    const given = load({
      ...origins,
      documentStorePassword: '1',
      officeAppId: 'ABCDEFGH12345678',
      officeToken: 't',
      testDocumentDbOrigin: 'http://127.0.0.1:5984/',
      testDocumentDbUser: 'admin',
      testDocumentDbPassword: 'secret'
    });
    expect(given).toMatchObject({
      officeAppId: 'ABCDEFGH12345678',
      officeToken: 't',
      testDocumentDbOrigin: 'http://127.0.0.1:5984',
      testDocumentDbUser: 'admin',
      testDocumentDbPassword: 'secret'
    });
    const absent = load({ ...origins, documentStorePassword: '1' });
    expect(absent).toMatchObject({ officeAppId: '', officeToken: '', testDocumentDbOrigin: '', testDocumentDbUser: '', testDocumentDbPassword: '' });
  });

  it.each([
    ['an origin is missing', { ...origins, businessApiOrigin: '', documentStorePassword: '1' }, /"businessApiOrigin" is missing/],
    // Without it no local document store could ever open: every read and write would fail.
    ['the document-store password is missing', { ...origins }, /"documentStorePassword" is missing/],
    ['the document-store password is empty', { ...origins, documentStorePassword: '' }, /"documentStorePassword" is missing/],
    ['the test database address is a path', { ...origins, documentStorePassword: '1', testDocumentDbOrigin: 'http://h:5984/test' }, /"testDocumentDbOrigin" must be an origin/],
    ['the editor token is not a text', { ...origins, documentStorePassword: '1', officeToken: 8 }, /"officeToken" must be a text/]
  ])('refuses a file where %s', (_name, settings, message) => {
    expect(() => load(settings)).toThrow(message);
  });
});

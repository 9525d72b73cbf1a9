// Reads the deployment settings at build time. The file is deploy/settings.json at
// the repo root unless TENURIST_DEPLOYMENT names another; the tile token comes only
// from the environment so that it is never committed.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

const ORIGIN_KEYS = [
  'businessApiOrigin',
  'documentDbOrigin',
  'objectStorageOrigin',
  'pictureOrigin',
  'tileOrigin',
  'officeOrigin'
];

export function loadDeploymentSettings(env = process.env) {
  const file = env.TENURIST_DEPLOYMENT
    ? resolve(env.TENURIST_DEPLOYMENT)
    : resolve(repoRoot, 'deploy', 'settings.json');
  const raw = JSON.parse(readFileSync(file, 'utf8'));
  const settings = {};
  for (const key of ORIGIN_KEYS) {
    if (typeof raw[key] !== 'string' || raw[key] === '') {
      throw new Error(`deployment settings ${file}: "${key}" is missing`);
    }
    settings[key] = raw[key].replace(/\/+$/, '');
  }
  settings.objectStorageBucket = String(raw.objectStorageBucket ?? '');
  // The local document stores cannot open without it, so a build without it is refused.
  if (typeof raw.documentStorePassword !== 'string' || raw.documentStorePassword === '') {
    throw new Error(`deployment settings ${file}: "documentStorePassword" is missing`);
  }
  settings.documentStorePassword = raw.documentStorePassword;
  settings.tileToken = env.TENURIST_TILE_TOKEN ?? '';
  return settings;
}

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

const OPTIONAL_TEXT_KEYS = [
  'officeAppId',
  'officeToken',
  'testDocumentDbOrigin',
  'testDocumentDbUser',
  'testDocumentDbPassword'
];

function optionalText(raw, key, file) {
  if (raw[key] === undefined) return '';
  if (typeof raw[key] !== 'string') throw new Error(`deployment settings ${file}: "${key}" must be a text`);
  return raw[key];
}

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
  // Settings of the contract-template editor and of the developers' database
  // test page. A deployment without them builds; those pages then say what is
  // missing instead of working with values of our own.
  for (const key of OPTIONAL_TEXT_KEYS) settings[key] = optionalText(raw, key, file);
  if (settings.testDocumentDbOrigin !== '' && !/^https?:\/\/[^/]+$/.test(settings.testDocumentDbOrigin.replace(/\/+$/, ''))) {
    throw new Error(`deployment settings ${file}: "testDocumentDbOrigin" must be an origin (scheme://host[:port])`);
  }
  settings.testDocumentDbOrigin = settings.testDocumentDbOrigin.replace(/\/+$/, '');
  settings.tileToken = env.TENURIST_TILE_TOKEN ?? '';
  return settings;
}

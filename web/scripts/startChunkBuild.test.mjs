// The built front end as the program embeds it ($TENURIST_ASSET_DIR): the login
// page's start needs only a handful of script files, and none of them is, or
// statically imports, the map with its library, which loads only when shown.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { test } from 'node:test';

const root = process.env.TENURIST_ASSET_DIR;
const MOST_START_SCRIPTS = 6;

// Static imports of a built module ("import{a}from"./x.js"", "import"./x.js""),
// not its dynamic ones ("import("./x.js")").
const staticImports = (file) =>
  [...readFileSync(file, 'utf8').matchAll(/(?:\bfrom|\bimport)\s*"(\.{1,2}\/[^"]+\.js)"/g)].map((m) => resolve(dirname(file), m[1]));

function startScripts() {
  const html = readFileSync(join(root, 'index.html'), 'utf8');
  const queue = [...html.matchAll(/(?:href="|import\(")(\.\/_app\/[^"]+\.js)"/g)].map((m) => resolve(root, m[1]));
  const seen = new Set();
  while (queue.length) {
    const file = queue.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    queue.push(...staticImports(file));
  }
  return [...seen].map((file) => relative(root, file));
}

const scriptsBelow = (dir) =>
  readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith('.js'))
    .map((entry) => relative(root, join(entry.parentPath ?? entry.path, entry.name)));

test('the login page starts from a few scripts, without the map', { skip: !root && 'TENURIST_ASSET_DIR is not set' }, () => {
  const start = startScripts();
  assert.ok(start.length > 0 && start.length <= MOST_START_SCRIPTS, `start scripts: ${start.join(', ')}`);

  const mapScripts = scriptsBelow(join(root, '_app/immutable')).filter((file) =>
    readFileSync(join(root, file), 'utf8').includes('maplibre-gl-worker')
  );
  assert.ok(mapScripts.length > 0, 'the build has a map chunk');
  for (const file of mapScripts) assert.ok(!start.includes(file), `${file} loads at the start`);
});

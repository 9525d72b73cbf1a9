// Finds language features and CSS newer than Chromium 102 (the Qt WebEngine 6.4 web view)
// in the built files. esbuild lowers syntax to the target; these are APIs and CSS it cannot lower.
import { readdir, readFile } from 'node:fs/promises';
import { extname, join, relative } from 'node:path';

export const SCRIPT_FEATURES = [
  ['Array.prototype.toSorted (Chrome 110)', /\.toSorted\(/],
  ['Array.prototype.toReversed (Chrome 110)', /\.toReversed\(\)/],
  ['Array.prototype.toSpliced (Chrome 110)', /\.toSpliced\(/],
  ['Promise.withResolvers (Chrome 119)', /Promise\.withResolvers\b/],
  ['Object.groupBy / Map.groupBy (Chrome 117)', /\b(?:Object|Map)\.groupBy\(/],
  ['Array.fromAsync (Chrome 121)', /Array\.fromAsync\b/],
  ['String.prototype.isWellFormed / toWellFormed (Chrome 111)', /\.(?:isWellFormed|toWellFormed)\(\)/],
  ['URL.canParse (Chrome 120)', /URL\.canParse\(/],
  ['AbortSignal.any (Chrome 116)', /AbortSignal\.any\(/],
  ['Iterator helpers (Chrome 122)', /\bIterator\.from\(/],
  ['ArrayBuffer transfer (Chrome 114)', /\.transferToFixedLength\(/]
];

export const STYLE_FEATURES = [
  [':has() (Chrome 105)', /:has\(/],
  ['container queries (Chrome 105)', /@container\b/],
  ['color-mix() (Chrome 111)', /color-mix\(/],
  ['oklch()/oklab() (Chrome 111)', /\bokl(?:ch|ab)\(/],
  ['dynamic viewport units (Chrome 108)', /\d(?:dvh|svh|lvh|dvw|svw|lvw)\b/]
];

async function* files(dir) {
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* files(path);
    else yield path;
  }
}

/** Lists "file: feature" for every use found below `root`. */
export async function findNewerFeatures(root) {
  const found = [];
  for await (const file of files(root)) {
    const ext = extname(file);
    const rules = ext === '.js' || ext === '.mjs' ? SCRIPT_FEATURES : ext === '.css' ? STYLE_FEATURES : ext === '.html' ? STYLE_FEATURES : null;
    if (!rules) continue;
    const text = await readFile(file, 'utf8');
    for (const [feature, pattern] of rules) {
      if (pattern.test(text)) found.push(`${relative(root, file)}: ${feature}`);
    }
  }
  return found;
}

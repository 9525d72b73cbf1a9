// A JSON state file that is replaced whole or not at all, and read back only
// when it passes its owner's check. A file that does not is never overwritten:
// it is moved aside under a name of its own and reported with its path.
import fs from 'node:fs';
import path from 'node:path';

const utf8 = new TextDecoder('utf-8', { fatal: true });

function fsyncPath(target, flags) {
  const fd = fs.openSync(target, flags);
  try {
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// Write, flush, then rename over the old file: a crash at any point leaves
// either the old state or the new one, never a mixture.
export function writeTextAtomic(file, text) {
  const tmp = `${file}.tmp`;
  const fd = fs.openSync(tmp, 'w', 0o600);
  try {
    fs.writeFileSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(tmp, file);
  // The rename is durable only once the folder's entry is.
  fsyncPath(path.dirname(file), 'r');
}

// Moves `file` to a free name beside it and returns that name.
export function setAside(file, label = 'damaged') {
  const stamp = new Date().toISOString().replace(/[:.]/g, '-');
  for (let n = 0; ; n++) {
    const aside = `${file}.${label}-${stamp}${n ? `-${n}` : ''}`;
    if (fs.existsSync(aside)) continue;
    fs.renameSync(file, aside);
    return aside;
  }
}

/**
 * Reads the JSON state at `file` and returns `check(value)`; undefined when
 * there is none. A file that cannot be read, is not UTF-8 JSON or fails the
 * check, and a temporary file left by an interrupted write, are set aside and
 * reported through `log`; the caller then starts without saved state.
 */
export function readStateFile(file, check, log) {
  const unfinished = `${file}.tmp`;
  if (fs.existsSync(unfinished)) {
    log(`${unfinished} is a write that did not finish; set aside as ${setAside(unfinished, 'unfinished')}`);
  }
  let value;
  try {
    value = check(JSON.parse(utf8.decode(fs.readFileSync(file))));
  } catch (err) {
    if (err.code === 'ENOENT') return undefined;
    // A file that cannot even be moved is left alone, and the start fails
    // rather than writing over it later.
    const aside = setAside(file);
    log(`${file} cannot be used (${err.message}); set aside as ${aside}; starting without it`);
    return undefined;
  }
  return value;
}

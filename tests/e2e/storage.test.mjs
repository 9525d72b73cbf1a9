// The object-storage commands through the running program and the object-store
// stand-in: downloads land only where the program may write, and uploads and
// deletions reach only the documents' object keys.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { programWithStandins } from './standins.mjs';

const run = programWithStandins();
const MANIFEST_KEY = 'vqz/razozu/quarvo_vqz_version.json';
const DOCUMENT_KEY = 'vqz/righter_1700000000000_e2e01/fj/附件.txt';
const CONTENT = '林权证明 e2e';
const dataUrl = `data:text/plain;base64,${Buffer.from(CONTENT).toString('base64')}`;

const storedObject = async (key) => {
  const url = `${run.standins.env.QUARVO_S3_ENDPOINT}/${run.standins.env.QUARVO_S3_BUCKET}/${key.split('/').map(encodeURIComponent).join('/')}`;
  const response = await fetch(url);
  return response.status === 200 ? response.text() : null;
};

describe('object storage through the host', () => {
  const outsideFolder = mkdtempSync(join(tmpdir(), 'tenurist-outside-'));
  after(() => rmSync(outsideFolder, { recursive: true, force: true }));

  test('a document is uploaded and downloaded into the download and cache folders', async () => {
    const { app } = run;
    assert.deepEqual(await app.invoke('upload_file', { szObjectName: DOCUMENT_KEY, szFileContent: dataUrl }), { ok: true, value: true });
    assert.equal(await storedObject(DOCUMENT_KEY), CONTENT);
    // The library writes into an existing folder.
    mkdirSync(join(app.folders.cache, 'documents'), { recursive: true });
    for (const target of [join(app.folders.download, '附件.txt'), join(app.folders.cache, 'documents', 'a.txt')]) {
      assert.deepEqual(await app.invoke('download_file', { szObjectName: DOCUMENT_KEY, szFilePath: target }), { ok: true, value: true }, target);
      assert.equal(readFileSync(target, 'utf8'), CONTENT);
    }
  });

  test('a download outside the allowed folders, or to a relative path, is refused and writes nothing', async () => {
    const { app } = run;
    const outside = join(outsideFolder, 'replaced.txt');
    const escape = `${app.folders.download}/../outside.txt`;
    const relative = `tenurist-relative-${process.pid}.txt`;
    const cases = [
      [outside, `the download path \`${outside}\` is outside the program's own folders, the cache and download folders, and was not chosen in a save dialog`],
      [escape, `the download path \`${escape}\` is outside the program's own folders, the cache and download folders, and was not chosen in a save dialog`],
      [relative, `the download path \`${relative}\` is relative; an absolute path is required`],
    ];
    for (const [path, reason] of cases) {
      assert.deepEqual(await app.invoke('download_file', { szObjectName: DOCUMENT_KEY, szFilePath: path }),
        { ok: false, error: `refused for command \`download_file\`: ${reason}`, code: 'refused' }, path);
    }
    assert.ok(!existsSync(outside), 'nothing written outside');
    assert.ok(!existsSync(join(app.folders.home, 'outside.txt')));
    // The program runs in this test's working folder.
    assert.ok(!existsSync(join(process.cwd(), relative)), 'nothing written into the working folder');
  });

  test('a key outside the documents is refused for upload and deletion; the update manifest stays', async () => {
    const { app } = run;
    const manifest = await storedObject(MANIFEST_KEY);
    assert.ok(manifest, 'the stand-in publishes the update manifest');
    const refused = (command, key) => ({
      ok: false,
      error: `refused for command \`${command}\`: the object key \`${key}\` is not a document key (vqz/{right holder}/{document kind}/{file name})`,
      code: 'refused',
    });
    assert.deepEqual(await app.invoke('upload_file', { szObjectName: MANIFEST_KEY, szFileContent: 'data:,{}' }), refused('upload_file', MANIFEST_KEY));
    assert.deepEqual(await app.invoke('delete_file', { szObjectName: MANIFEST_KEY }), refused('delete_file', MANIFEST_KEY));
    assert.equal(await storedObject(MANIFEST_KEY), manifest);

    assert.deepEqual(await app.invoke('delete_file', { szObjectName: DOCUMENT_KEY }), { ok: true, value: true });
    assert.equal(await storedObject(DOCUMENT_KEY), null);
  });
});

// The geometry server answers like the host: library results for good calls,
// the host's refusal texts for bad ones. GEOMETRY_SERVER names the binary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';

let child;
let origin;

before(async () => {
  child = spawn(process.env.GEOMETRY_SERVER, ['0'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(child.stdout, 'data');
  origin = 'http://' + /listening (\S+)/.exec(line.toString())[1];
});

after(() => child.stdin.end());

async function call(name, args) {
  const res = await fetch(`${origin}/call`, { method: 'POST', body: JSON.stringify({ name, args }) });
  assert.equal(res.status, 200);
  return res.json();
}

const square = JSON.stringify({ type: 'Polygon', coordinates: [[[117, 30], [117.001, 30], [117.001, 30.001], [117, 30.001], [117, 30]]] });

test('calls reach the library', async () => {
  assert.deepEqual(await call('is_valid', { szGeometry: square }), { ok: true, value: true });
  const merged = await call('merge_multi_polygon', { szPolygon1: square });
  assert.equal(JSON.parse(merged.value).type, 'FeatureCollection', 'dTolerance takes its default');
});

test('refusals and failures carry the host codes and texts', async () => {
  const cases = [
    ['is_valid', { szGeometry: square.slice(0, 20) + '\u0000' + square.slice(20) },
      'invalid_string_argument', 'invalid string argument for command `is_valid`: `szGeometry` holds a NUL character'],
    ['difference', { szGeometry1: square }, 'invalid_args', 'invalid args `szGeometry2` for command `difference`: missing'],
    ['read_shp', { szFilePath: '/nowhere.shp', nEpsg: 2 ** 31 }, 'invalid_args', 'invalid args `nEpsg` for command `read_shp`: out of the 32-bit range'],
    ['buffer_round', {}, 'not_found', 'Command buffer_round not found'],
    // The library's own failures, with its message for the user.
    ['read_shp', { szFilePath: '/nowhere.shp' }, 'file_failed', '文件不存在：“/nowhere.shp”'],
    ['difference', { szGeometry1: square, szGeometry2: '{' }, 'invalid_input', 'GeoJSON 无效：JSON syntax'],
  ];
  for (const [name, args, code, message] of cases) {
    assert.deepEqual(await call(name, args), { ok: false, error: { code, message } }, name);
  }
  assert.deepEqual(await call('is_valid', { szGeometry: '[1' }), { ok: true, value: false }, 'an answer, not a failure');
});

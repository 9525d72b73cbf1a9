// The native commands through the running program: answers of the geometry
// library it loads on first use, failures inside a command, and a program
// whose library is missing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { hostname, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { executable, launchApp } from './driver.mjs';

// Squares in longitude/latitude; the second overlaps the first's upper right quarter.
const square = (x, y, side) => [[[x, y], [x + side, y], [x + side, y + side], [x, y + side], [x, y]]];
const SQUARE_A = square(120, 30, 0.002);
const SQUARE_B = square(120.001, 30.001, 0.002);
const OVERLAP = 0.001 * 0.001;
const polygon = (coordinates, properties = {}) => ({ type: 'Feature', properties, geometry: { type: 'Polygon', coordinates } });
const collection = (...features) => JSON.stringify({ type: 'FeatureCollection', features });
const BOW_TIE = JSON.stringify(polygon([[[0, 0], [1, 1], [1, 0], [0, 1], [0, 0]]]));

// Planar area in square degrees; ample at this size to tell the expected shape apart.
function ringArea(ring) {
  let twice = 0;
  for (let i = 0; i + 1 < ring.length; i++) twice += ring[i][0] * ring[i + 1][1] - ring[i + 1][0] * ring[i][1];
  return Math.abs(twice) / 2;
}
const polygonArea = ([outer, ...holes]) => holes.reduce((area, hole) => area - ringArea(hole), ringArea(outer));
function area(geometry) {
  if (geometry.type === 'Polygon') return polygonArea(geometry.coordinates);
  assert.equal(geometry.type, 'MultiPolygon');
  return geometry.coordinates.reduce((sum, part) => sum + polygonArea(part), 0);
}
const assertArea = (geometry, expected, what) =>
  assert.ok(Math.abs(area(geometry) - expected) < expected * 1e-6, `${what}: area ${area(geometry)}, expected ${expected}`);

function parseCollection(reply) {
  assert.equal(reply.ok, true, `the command resolves: ${reply.error}`);
  assert.equal(typeof reply.value, 'string', 'a GeoJSON text, as the library wrote it');
  const parsed = JSON.parse(reply.value);
  assert.equal(parsed.type, 'FeatureCollection');
  return parsed.features;
}

const invokeBoth = (app, first, second) => app.evaluate(`(() => {
  const ipc = window.__TENURIST_IPC__;
  const call = ([name, args]) => ipc.invoke(name, args, ipc.invokeKey)
    .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  return Promise.all([call(${JSON.stringify(first)}), call(${JSON.stringify(second)})]);
})()`);

const differenceCall = ['difference', { szGeometry1: JSON.stringify(polygon(SQUARE_A, { name: 'a' })), szGeometry2: JSON.stringify(polygon(SQUARE_B)) }];

describe('with the library beside the program', () => {
  let app;
  const scratch = mkdtempSync(join(tmpdir(), 'tenurist-native-'));

  before(async () => {
    app = await launchApp();
  });

  after(async () => {
    rmSync(scratch, { recursive: true, force: true });
    if (app) assert.equal(await app.close(), 0, 'the program ends normally');
  });

  test('is_valid tells a square from a bow-tie', async () => {
    assert.deepEqual(await app.invoke('is_valid', { szGeometry: JSON.stringify(polygon(SQUARE_A)) }), { ok: true, value: true });
    assert.deepEqual(await app.invoke('is_valid', { szGeometry: BOW_TIE }), { ok: true, value: false });
  });

  test('difference of overlapping squares leaves the first less the overlap', async () => {
    const [feature] = parseCollection(await app.invoke(...differenceCall));
    assertArea(feature.geometry, ringArea(SQUARE_A[0]) - OVERLAP, 'the difference');
    assert.deepEqual(feature.properties, { name: 'a' });
  });

  test('check_and_fix_overlapped with a negative threshold keeps every parcel in order', async () => {
    const names = ['new', 'neighbour', 'apart'];
    const parcels = [polygon(SQUARE_A, { name: names[0] }), polygon(SQUARE_B, { name: names[1] }), polygon(square(121, 31, 0.001), { name: names[2] })];
    const features = parseCollection(await app.invoke('check_and_fix_overlapped', {
      szGeometries: collection(...parcels), bFix: true, dFixAreaThreshold: -1,
    }));
    assert.deepEqual(features.map((f) => f.properties.name), names);
    // Only the first yields to the later ones; the others come back whole.
    assertArea(features[0].geometry, ringArea(SQUARE_A[0]) - OVERLAP, 'the new parcel');
    assertArea(features[1].geometry, ringArea(SQUARE_B[0]), 'the neighbour');
    assertArea(features[2].geometry, 0.001 * 0.001, 'the parcel apart');
  });

  test('read_shp gives the features of a shapefile in file order', async () => {
    const parcels = [polygon(SQUARE_A, { name: 'north', code: 7 }), polygon(square(120, 29.99, 0.001), { name: 'south', code: 9 })];
    writeFileSync(join(scratch, 'parcels.geojson'), collection(...parcels));
    const shapefile = join(scratch, 'parcels.shp');
    execFileSync('ogr2ogr', ['-f', 'ESRI Shapefile', shapefile, join(scratch, 'parcels.geojson')], { stdio: 'pipe' });

    const features = parseCollection(await app.invoke('read_shp', { szFilePath: shapefile }));
    assert.deepEqual(features.map((f) => f.properties), [{ name: 'north', code: 7 }, { name: 'south', code: 9 }]);
    features.forEach((feature, i) => {
      assertArea(feature.geometry, ringArea(parcels[i].geometry.coordinates[0]), parcels[i].properties.name);
      const [x, y] = parcels[i].geometry.coordinates[0][0];
      assert.ok(feature.geometry.coordinates[0].some(([fx, fy]) => Math.abs(fx - x) < 1e-9 && Math.abs(fy - y) < 1e-9),
        `${parcels[i].properties.name} keeps its corner in longitude/latitude`);
    });
  });

  test('a string argument holding a NUL fails its command only', async () => {
    const cases = [
      ['is_valid', { szGeometry: 'a\u0000b' }, 'szGeometry'],
      ['difference', { szGeometry1: 'a', szGeometry2: 'a\u0000b' }, 'szGeometry2'],
    ];
    for (const [command, args, key] of cases) {
      assert.deepEqual(await app.invoke(command, args), {
        ok: false,
        error: `invalid string argument for command \`${command}\`: \`${key}\` holds a NUL character`,
        code: 'invalid_string_argument',
      });
    }
    assert.deepEqual(await app.invoke('is_valid', { szGeometry: JSON.stringify(polygon(SQUARE_A)) }), { ok: true, value: true });
    assert.equal((await app.invoke('get_app_version', {})).value.version, '1.0.1');
  });
});

test('two native commands as the first calls of a run both answer', async () => {
  const app = await launchApp();
  try {
    const [valid, difference] = await invokeBoth(app, ['is_valid', { szGeometry: BOW_TIE }], differenceCall);
    assert.deepEqual(valid, { ok: true, value: false });
    assertArea(parseCollection(difference)[0].geometry, ringArea(SQUARE_A[0]) - OVERLAP, 'the difference');
  } finally {
    assert.equal(await app.close(), 0);
  }
});

describe('without the library beside the program', () => {
  let app;
  // realpath: the program finds its folder through /proc/self/exe, which has links resolved.
  const folder = realpathSync(mkdtempSync(join(tmpdir(), 'tenurist-alone-')));
  const library = join(folder, 'libquarvo.so');
  const unavailable = (command) => ({
    ok: false,
    error: `native library unavailable for command \`${command}\`: ${library}: cannot open shared object file: No such file or directory`,
    code: 'native_unavailable',
  });

  before(async () => {
    copyFileSync(executable, join(folder, 'tenurist'));
    assert.deepEqual(readdirSync(folder), ['tenurist']);
    assert.ok(readdirSync(dirname(executable)).includes('libquarvo.so'), 'the build does have the library');
    app = await launchApp({ program: join(folder, 'tenurist') });
  });

  after(async () => {
    if (app) assert.equal(await app.close(), 0, 'the program ends normally');
    rmSync(folder, { recursive: true, force: true });
  });

  // The records name the system the program runs on.
  const system = process.platform === 'win32' ? 'windows' : 'linux';

  test('every native command fails naming itself and the cause, even once the library turns up; the records still answer', async () => {
    const geometry = JSON.stringify(polygon(SQUARE_A));
    assert.deepEqual(await app.invoke('is_valid', { szGeometry: geometry }), unavailable('is_valid'));
    // A failed load stays failed for the run: the library turning up later is not tried.
    copyFileSync(join(dirname(executable), 'libquarvo.so'), library);
    assert.deepEqual(await app.invoke('is_valid', { szGeometry: geometry }), unavailable('is_valid'));
    assert.deepEqual(await app.invoke(...differenceCall), unavailable('difference'));

    const version = await app.invoke('get_app_version', {});
    assert.deepEqual(version, { ok: true, value: { version: '1.0.1', build_number: '1', platform: system } });
    const device = await app.invoke('get_device_info', {});
    assert.equal(device.ok, true);
    assert.deepEqual(Object.keys(device.value), ['uuid', 'hostname', 'os_type', 'version', 'build_number']);
    assert.match(device.value.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual({ ...device.value, uuid: undefined }, {
      uuid: undefined, hostname: hostname(), os_type: system, version: '1.0.1', build_number: '1',
    });
  });
});

// A seeded project opened on its home page in the real program: the records
// come from the document server by live sync, and the map draws the base-map
// tiles of both layers with the project's parcel outlines over them.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactDir, launchApp, waitFor } from './driver.mjs';
import { decodePng } from './png.mjs';
import { loginThroughApi, requestJson, startDeploymentStandins, storeLogin } from './standins.mjs';

// The tile service's imagery is a checker of these three greens (one light,
// two dark ones on alternate tiles).
const IMAGERY = [
  [118, 160, 96],
  [64, 110, 72],
  [92, 128, 70],
];
// Parcels nobody works on are filled with #0C1124 at 30 % over the imagery.
const PARCEL_FILL = IMAGERY.map((colour) => colour.map((c, i) => 0.3 * [12, 17, 36][i] + 0.7 * c));

const now = Date.now();
const ids = {
  project: `project_${now}_e2e01`,
  parcelA: `parcel_${now}_e2e0a`,
  parcelB: `parcel_${now}_e2e0b`,
  righter: `righter_${now}_e2e0r`,
};
const PROJECT_NAME = '青山林场确权试点';

let standins;
let app;
let login;

const ring = (west, south, east, north) => [[west, south], [east, south], [east, north], [west, north], [west, south]];
const outline = (id, coordinates) => ({
  type: 'Feature',
  properties: { id, jUid: login.uid },
  geometry: { type: 'Polygon', coordinates: [coordinates] },
});

function seedDocuments() {
  const stamps = { createdAt: now, updatedAt: now };
  const uid = login.uid;
  return [
    ['vqz_project', {
      _id: ids.project, ...stamps, name: PROJECT_NAME, province: '四川省', city: '广元市', county: '', address: '四川省广元市',
      lngLat: [105.0, 32.4], plUid: uid, tlUid: uid, jUid: [uid], sUid: [uid], dUid: [uid], uid, uids: [uid],
      cid: login.cid, createName: login.nickname ?? '', remark: '', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
    }],
    ['vqz_parcel', {
      _id: ids.parcelA, ...stamps, projectId: ids.project, jUid: uid, jsfwr: '', symj: '', examineState: 0, rejectReason: '',
      polygon: outline(ids.parcelA, ring(104.86, 32.33, 104.98, 32.45)),
    }],
    ['vqz_parcel', {
      _id: ids.parcelB, ...stamps, projectId: ids.project, jUid: uid, jsfwr: '', symj: '', examineState: 0, rejectReason: '',
      polygon: outline(ids.parcelB, [[105.03, 32.36], [105.15, 32.37], [105.13, 32.47], [105.04, 32.45], [105.03, 32.36]]),
    }],
    ['vqz_righter', { _id: ids.righter, ...stamps, projectId: ids.project, parcelId: ids.parcelA, name: '张三', zjlx: '林权证' }],
  ];
}

before(async () => {
  standins = await startDeploymentStandins();
  app = await launchApp({ env: standins.env });
  login = await loginThroughApi(standins);
  for (const [database, doc] of seedDocuments()) {
    const reply = await requestJson(`${standins.urls.documentDb}/${database}/${doc._id}`, { method: 'PUT', body: doc, token: login.token });
    assert.equal(reply.ok, true, `${database}/${doc._id}: ${JSON.stringify(reply)}`);
  }
  await storeLogin(app, login);
});

after(async () => {
  if (app) await app.close();
  await standins?.stop();
});

const near = (pixel, colour, tolerance) => colour.every((c, i) => Math.abs(pixel[i] - c) <= tolerance);

// What the map area of a screenshot shows: how much of it is imagery, how much
// parcel fill, and how many different colours.
function lookAt(png, box) {
  const picture = decodePng(png);
  const colours = new Set();
  let imagery = 0;
  let parcel = 0;
  let total = 0;
  for (let y = Math.ceil(box.y); y < Math.floor(box.y + box.height) && y < picture.height; y++) {
    for (let x = Math.ceil(box.x); x < Math.floor(box.x + box.width) && x < picture.width; x++) {
      const pixel = picture.pixel(x, y);
      total++;
      colours.add(pixel.slice(0, 3).join());
      if (IMAGERY.some((colour) => near(pixel, colour, 3))) imagery++;
      else if (PARCEL_FILL.some((colour) => near(pixel, colour, 4))) parcel++;
    }
  }
  return { imageryShare: imagery / total, parcelPixels: parcel, colours: colours.size, total };
}

const drawnEnough = (seen) => seen.imageryShare >= 0.3 && seen.parcelPixels >= 10000 && seen.colours >= 5;

test('the project home shows the synced project and draws its parcels over the tiles', async (t) => {
  await requestJson(`${standins.urls.tile}/__test/tiles`, { method: 'POST' });
  await app.navigate(`tenurist://app/project/home?projectId=${ids.project}`);

  await app.waitForValue('the project name', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`);
  // The overview opens over the map; close it to see the parcels.
  await app.click('button[aria-label="关闭项目概况"]');

  const box = await app.evaluate(`(() => {
    const { x, y, width, height } = document.querySelector('.map-element').getBoundingClientRect();
    return { x, y, width, height, ratio: devicePixelRatio };
  })()`);
  assert.equal(box.ratio, 1, 'screenshot pixels are page pixels');
  assert.ok(box.width > 600 && box.height > 400, JSON.stringify(box));

  // The map flies to the project first; look until the flight has ended and
  // the tiles are in: two pictures in a row alike and enough drawn.
  let seen;
  let png;
  try {
    await waitFor('tiles and parcels drawn', async () => {
      const previous = png;
      png = await app.screenshot();
      seen = lookAt(png, box);
      return drawnEnough(seen) && previous?.equals(png);
    });
  } catch (error) {
    error.message += ` (map area: ${JSON.stringify(seen)})`;
    throw error;
  } finally {
    mkdirSync(artifactDir, { recursive: true });
    if (png) writeFileSync(join(artifactDir, 'map.png'), png);
  }
  t.diagnostic(`map area: ${JSON.stringify(seen)}`);
  assert.ok(drawnEnough(seen), JSON.stringify(seen));
  assert.equal(await app.evaluate(`document.querySelectorAll('[data-testid="project-pin"]').length`), 0, 'the pin goes once outlines are shown');

  const tiles = await requestJson(`${standins.urls.tile}/__test/tiles`);
  assert.ok(tiles.img > 0 && tiles.cia > 0, `tiles served: ${JSON.stringify(tiles)}`);
  assert.deepEqual(tiles.refused, { token: 0, zoom: 0, range: 0 });

  // Name badges show from zoom 12 on, for the parcels in view: zoom in as the user does.
  for (let zoom = 10; zoom <= 12; zoom++) {
    await app.click('button[aria-label="放大"]');
    await app.waitForValue(`zoom ${zoom}`, `document.querySelector('[data-testid="map-zoom"]')?.textContent === '${zoom}'`);
    // The number rounds; the next step starts once this one's animation is over.
    await new Promise((resolve) => setTimeout(resolve, 800));
  }
  const markers = await app.waitForValue(
    'both parcels on the map',
    `(() => {
      const found = [...document.querySelectorAll('.map-element [data-parcel-id]')]
        .map((m) => ({ id: m.dataset.parcelId, text: m.textContent.trim() }));
      return found.length === 2 && found.some((m) => m.text.includes('张三')) ? found : null;
    })()`,
  );
  assert.deepEqual(markers.map((m) => m.id).sort(), [ids.parcelA, ids.parcelB]);
  assert.deepEqual(Object.fromEntries(markers.map((m) => [m.id, m.text])), { [ids.parcelA]: '1张三', [ids.parcelB]: '2' });
  // The number disc sits beside its name box, on its left edge.
  const badge = await app.evaluate(`(() => {
    const row = document.querySelector('.map-element [data-parcel-id="${ids.parcelA}"]');
    const [disc, label] = [...row.children].map((el) => el.getBoundingClientRect());
    return { discRight: disc.right, labelLeft: label.left, discMiddle: disc.top + disc.height / 2, labelMiddle: label.top + label.height / 2 };
  })()`);
  assert.ok(Math.abs(badge.discRight - 10 - badge.labelLeft) < 1 && Math.abs(badge.discMiddle - badge.labelMiddle) < 1, JSON.stringify(badge));
  writeFileSync(join(artifactDir, 'map-badges.png'), await app.screenshot());
});

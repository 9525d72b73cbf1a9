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

// The number discs of parcel names in the map area: clusters of the disc's green, as boxes.
const DISC_GREEN = [1, 164, 99];
const sum = (pixel) => pixel[0] + pixel[1] + pixel[2];
const isWhite = (pixel) => pixel.slice(0, 3).every((c) => c >= 235);
function discsIn(picture, box) {
  const seen = new Set();
  const discs = [];
  const x0 = Math.ceil(box.x);
  const y0 = Math.ceil(box.y);
  const x1 = Math.min(Math.floor(box.x + box.width), picture.width);
  const y1 = Math.min(Math.floor(box.y + box.height), picture.height);
  const green = (x, y) => x >= x0 && x < x1 && y >= y0 && y < y1 && near(picture.pixel(x, y), DISC_GREEN, 30);
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      if (seen.has(y * picture.width + x) || !green(x, y)) continue;
      const cluster = { left: x, right: x + 1, top: y, bottom: y + 1, pixels: 0 };
      const stack = [[x, y]];
      seen.add(y * picture.width + x);
      while (stack.length) {
        const [px, py] = stack.pop();
        cluster.pixels++;
        cluster.left = Math.min(cluster.left, px);
        cluster.right = Math.max(cluster.right, px + 1);
        cluster.top = Math.min(cluster.top, py);
        cluster.bottom = Math.max(cluster.bottom, py + 1);
        for (const [nx, ny] of [[px + 1, py], [px - 1, py], [px, py + 1], [px, py - 1]]) {
          const key = ny * picture.width + nx;
          if (!seen.has(key) && green(nx, ny)) {
            seen.add(key);
            stack.push([nx, ny]);
          }
        }
      }
      // A disc less its number is some 500 pixels; anything much smaller is not one.
      if (cluster.pixels >= 300) discs.push(cluster);
    }
  }
  return discs;
}

// A screenshot once the map has come to rest: two pictures in a row alike.
async function stillScreenshot() {
  let png;
  await waitFor('the map at rest', async () => {
    const previous = png;
    png = await app.screenshot();
    return previous?.equals(png);
  }, 45000);
  return png;
}

// Drags the map from `from` by `dx` pixels to the right, as a hand does, resting before letting go.
async function dragMap(from, dx) {
  const send = (type, x, extra = {}) => app.session.send('Input.dispatchMouseEvent', { type, x, y: from.y, button: 'left', ...extra });
  await app.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: from.x, y: from.y });
  await send('mousePressed', from.x, { buttons: 1, clickCount: 1 });
  for (let step = 1; step <= 10; step++) await send('mouseMoved', from.x + (dx * step) / 10, { buttons: 1 });
  await new Promise((resolve) => setTimeout(resolve, 300));
  await send('mouseReleased', from.x + dx, { buttons: 0, clickCount: 1 });
}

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

  // Names show from zoom 12 on: zoom in as the user does.
  const zoomTo = async (zoom, button) => {
    await app.click(`button[aria-label="${button}"]`);
    await app.waitForValue(`zoom ${zoom}`, `document.querySelector('[data-testid="map-zoom"]')?.textContent === '${zoom}'`);
  };
  for (let zoom = 10; zoom <= 11; zoom++) await zoomTo(zoom, '放大');
  // At zoom 11 parcel A's name point is in view, and no name is drawn.
  assert.deepEqual(discsIn(decodePng(await stillScreenshot()), box), [], 'no name below zoom 12');
  await zoomTo(12, '放大');
  // The readout rounds: it shows 12 while the zoom's ease is still under way, and
  // a drag then would stop it short of 12, below the names. Let it end first.
  await stillScreenshot();
  // At zoom 12 parcel A's name point lies west of the view: drag the map east to bring it in.
  await dragMap({ x: box.x + box.width / 2, y: box.y + box.height / 2 }, 320);
  const named = await stillScreenshot();
  writeFileSync(join(artifactDir, 'map-names.png'), named);
  const picture = decodePng(named);
  const discs = discsIn(picture, box);
  assert.equal(discs.length, 1, `one name in view: ${JSON.stringify(discs)}`);
  // Its green disc is 28 px across, with the white box of its right holder's name on its right, on one centre line.
  const [disc] = discs;
  assert.ok(Math.abs(disc.right - disc.left - 28) <= 2 && Math.abs(disc.bottom - disc.top - 28) <= 2, JSON.stringify(disc));
  const middle = Math.round((disc.top + disc.bottom) / 2);
  const column = disc.right + 4;
  let top = middle;
  let bottom = middle;
  while (isWhite(picture.pixel(column, top - 1))) top--;
  while (isWhite(picture.pixel(column, bottom + 1))) bottom++;
  assert.ok(Math.abs(bottom + 1 - top - 28) <= 2 && Math.abs((top + bottom + 1) / 2 - (disc.top + disc.bottom) / 2) <= 1, JSON.stringify({ disc, top, bottom }));
  let ink = 0;
  for (let x = disc.right + 8; x < disc.right + 60; x++) if (sum(picture.pixel(x, middle)) < 400) ink++;
  assert.ok(ink > 0, 'the name is written in the box');
});

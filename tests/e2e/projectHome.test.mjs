// The project home in the real program: a seeded project opened on its home
// page, a parcel picked on the map and found selected in the list, both panel
// modes on screen, and a new parcel's outline drawn over a neighbour and
// stored without the overlap.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactDir, launchApp } from './driver.mjs';
import { loginThroughApi, requestJson, startDeploymentStandins, storeLogin } from './standins.mjs';
import { HANG_MS } from '../limits.mjs';

const now = Date.now();
const ids = {
  project: `project_${now}_home1`,
  parcelA: `parcel_${now}_homea`,
  parcelB: `parcel_${now}_homeb`,
};
const PROJECT_NAME = '青山林场确权试点';
const CENTRE = [105.0, 32.4];
// The second seeded user, in the group with every project right.
const SECOND_PHONE = '13800000001';

let standins;
let leader;
let technician;
const apps = [];

const ring = (west, south, east, north) => [[west, south], [east, south], [east, north], [west, north], [west, south]];
const outline = (id, jUid, coordinates) => ({ type: 'Feature', properties: { id, jUid }, geometry: { type: 'Polygon', coordinates: [coordinates] } });

function seedDocuments() {
  const stamps = { createdAt: now, updatedAt: now };
  const [pl, tech] = [leader.uid, technician.uid];
  const parcel = (id, coordinates) => ({
    _id: id, ...stamps, projectId: ids.project, jUid: tech, jsfwr: technician.nickname ?? '', symj: '', examineState: 0, rejectReason: '',
    polygon: outline(id, tech, coordinates),
  });
  return [
    ['vqz_project', {
      _id: ids.project, ...stamps, name: PROJECT_NAME, province: '四川省', city: '广元市', county: '', address: '四川省广元市',
      lngLat: CENTRE, plUid: pl, tlUid: pl, jUid: [tech], sUid: [], dUid: [], uid: pl, uids: [pl, tech],
      cid: leader.cid, createName: leader.nickname ?? '', remark: '林地 120 亩', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
    }],
    // A lies around the project's position, where the map's first view is centred.
    ['vqz_parcel', parcel(ids.parcelA, ring(CENTRE[0] - 0.05, CENTRE[1] - 0.05, CENTRE[0] + 0.05, CENTRE[1] + 0.05))],
    ['vqz_parcel', parcel(ids.parcelB, ring(CENTRE[0] + 0.15, CENTRE[1] - 0.05, CENTRE[0] + 0.25, CENTRE[1] + 0.05))],
    ['vqz_righter', { _id: `righter_${now}_homea`, ...stamps, projectId: ids.project, parcelId: ids.parcelA, name: '张三', zjlx: '协议', fj: [] }],
    ['vqz_righter', { _id: `righter_${now}_homeb`, ...stamps, projectId: ids.project, parcelId: ids.parcelB, name: '李四', zjlx: '协议', fj: [] }],
  ];
}

before(async () => {
  standins = await startDeploymentStandins();
  leader = await loginThroughApi(standins);
  technician = await loginThroughApi(standins, SECOND_PHONE);
  for (const [database, doc] of seedDocuments()) {
    const reply = await requestJson(`${standins.urls.documentDb}/${database}/${doc._id}`, { method: 'PUT', body: doc, token: leader.token });
    assert.equal(reply.ok, true, `${database}/${doc._id}: ${JSON.stringify(reply)}`);
  }
  mkdirSync(artifactDir, { recursive: true });
});

after(async () => {
  for (const app of apps) {
    await app.close();
    // A web-engine helper that outlives its program would keep the output pipes, and this run, open.
    app.child.stdout?.destroy();
    app.child.stderr?.destroy();
  }
  await standins?.stop();
});

async function openHome(login, app = null) {
  if (!app) {
    app = await launchApp({ env: standins.env });
    apps.push(app);
    await storeLogin(app, login);
  }
  await app.navigate(`tenurist://app/project/home?projectId=${ids.project}`);
  await app.waitForValue('the project overview', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`);
  await app.click('button[aria-label="关闭项目概况"]');
  return app;
}

test('a parcel picked on the map is selected in the list; both panel modes', async () => {
  const app = await openHome(leader);
  await app.waitForValue('both seeded rows', `document.querySelector('.list-area')?.dataset.rows === '2'`);
  // The map flies to the project at zoom 9; parcel A is then under the map's centre.
  await app.waitForValue('the flight to the project', `document.querySelector('[data-testid="map-zoom"]')?.textContent === '9'`);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const centre = await app.evaluate(`(() => {
    const { x, y, width, height } = document.querySelector('.map .map-element').getBoundingClientRect();
    return { x: x + width / 2, y: y + height / 2 };
  })()`);
  await app.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', ...centre });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await app.session.send('Input.dispatchMouseEvent', { type, ...centre, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 });
  }
  await app.waitForValue('parcel A selected in the list', `document.querySelector('.list-area')?.dataset.selected === '0'`);
  writeFileSync(join(artifactDir, 'project-home-list.png'), await app.screenshot());

  await app.click('button[aria-label="地图模式"]');
  await app.waitForValue('the map-mode list', `document.querySelector('.quanshu')?.dataset.mode === '1'`);
  const panel = await app.evaluate(`(() => {
    const panel = document.querySelector('.panel').getBoundingClientRect();
    return { width: panel.width, window: innerWidth };
  })()`);
  assert.equal(panel.width, panel.window, 'the map-mode list covers the whole page');
  writeFileSync(join(artifactDir, 'project-home-map-list.png'), await app.screenshot());
  await app.click('.text-button', { text: '切换地图模式' });
  await app.waitForValue('the list again', `document.querySelector('.quanshu')?.dataset.mode === '0'`);
});

// Where a position shows on the map at `zoom` (Web Mercator), once the map has
// settled there: the scale text then reads that exact zoom.
async function screenPoint(app, [lng, lat], zoom) {
  const scaleText = '1:' + Math.round(559082264.028 / 2 ** zoom).toLocaleString('en-US');
  await app.waitForValue(`the map settled at zoom ${zoom}`, `document.querySelector('[data-testid="map-scale"]')?.textContent === ${JSON.stringify(scaleText)}`);
  const view = await app.evaluate(`(() => {
    const { x, y, width, height } = document.querySelector('.map .map-element').getBoundingClientRect();
    const [lat, lng] = document.querySelector('[data-testid="map-centre"]').textContent.split(',').map(parseFloat);
    return { x, y, width, height, lat, lng };
  })()`);
  // The map's world is 512 pixels wide at zoom 0.
  const scale = (512 * 2 ** zoom) / 360;
  const mercator = (latitude) => (Math.log(Math.tan(Math.PI / 4 + (latitude * Math.PI) / 360)) * 180) / Math.PI;
  return {
    x: view.x + view.width / 2 + (lng - view.lng) * scale,
    y: view.y + view.height / 2 - (mercator(lat) - mercator(view.lat)) * scale,
  };
}

async function mouse(app, point, button = 'left') {
  await app.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', ...point });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await app.session.send('Input.dispatchMouseEvent', { type, ...point, button, buttons: type === 'mousePressed' ? (button === 'left' ? 1 : 2) : 0, clickCount: 1 });
  }
}

// The 受益面积 value of the open row's read view.
const SHOWN_AREA = `(() => {
  for (const field of document.querySelectorAll('.list-area *')) {
    if (field.children.length === 0 && field.textContent.trim() === '受益面积') {
      return field.parentElement.textContent.replace('受益面积', '').replace('亩', '').trim() || null;
    }
  }
  return null;
})()`;

// Clicks the head of the list's last row.
async function openLastRow(app) {
  const centre = await app.waitForValue('the last row', `(() => {
    const heads = document.querySelectorAll('.list-area .head-button');
    const box = heads[heads.length - 1]?.getBoundingClientRect();
    return box && box.width > 0 ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : null;
  })()`);
  await mouse(app, centre);
}

test("a new parcel's outline drawn over a neighbour is stored without the overlap", async () => {
  const [app] = apps;
  await openHome(leader, app);
  await app.waitForValue('the seeded rows', `document.querySelector('.list-area')?.dataset.rows === '2'`);
  await app.waitForValue('the flight to the project', `document.querySelector('[data-testid="map-zoom"]')?.textContent === '9'`);
  await new Promise((resolve) => setTimeout(resolve, 1500));

  // Adding a parcel opens its editor in the list, and with it the map's editing
  // tools; the map zooms in to 13 for the drawing, out again to see the neighbour.
  await app.click('button[aria-label="增加地块"]');
  await app.waitForValue('the new row', `document.querySelector('.list-area')?.dataset.rows === '3'`);
  await app.waitForValue('the editor and the map tools', `!!document.querySelector('[data-testid="parcel-list-editor"]') && !!document.querySelector('.gis-toolbar')`);
  await app.waitForValue('zoom 13', `document.querySelector('[data-testid="map-zoom"]')?.textContent === '13'`);
  for (let zoom = 12; zoom >= 9; zoom--) {
    await new Promise((resolve) => setTimeout(resolve, 800));
    await app.click('button[aria-label="缩小"]');
    await app.waitForValue(`zoom ${zoom}`, `document.querySelector('[data-testid="map-zoom"]')?.textContent === '${zoom}'`);
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await app.click('.gis-toolbar button', { text: '绘制' });
  await app.waitForValue('the draw tool', `document.querySelector('.gis-toolbar button.active')?.textContent.trim() === '绘制'`);

  // A square over the eastern half of parcel B and beyond it.
  const [west, east, south, north] = [CENTRE[0] + 0.2, CENTRE[0] + 0.3, CENTRE[1] - 0.05, CENTRE[1] + 0.05];
  for (const corner of [[west, south], [east, south], [east, north]]) {
    await mouse(app, await screenPoint(app, corner, 9));
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  await mouse(app, await screenPoint(app, [west, north], 9), 'right');
  writeFileSync(join(artifactDir, 'project-home-drawn.png'), await app.screenshot());
  const drawn = await app.waitForValue('the outline in the editor', `(() => {
    const value = document.querySelector('[data-testid="parcel-list-editor"] .value[title]');
    return value && value.textContent.includes('亩') ? value.title : null;
  })()`).catch(async (error) => {
    writeFileSync(join(artifactDir, 'project-home-drawn-late.png'), await app.screenshot());
    error.message += '\n' + app.output.stdout.slice(-4000);
    throw error;
  });
  writeFileSync(join(artifactDir, 'project-home-editing.png'), await app.screenshot());

  // The square's own area, less the half that lies over B.
  const full = squareMu(west, east, south, north);
  assert.ok(Number(drawn) > 0.4 * full && Number(drawn) < 0.6 * full, `area ${drawn} mu of a ${full} mu square`);

  // Closing the edit stores the row. The save runs once the editor has gone,
  // so what it stored is looked for on the document server, where the
  // program's live replication puts it within seconds.
  await openLastRow(app);
  await app.waitForValue('the editor closed', `!document.querySelector('[data-testid="parcel-list-editor"]') && !document.querySelector('.gis-toolbar')`);
  const seeded = new Set([ids.parcelA, ids.parcelB]);
  let storedDoc = null;
  for (const deadline = Date.now() + HANG_MS; !storedDoc && Date.now() < deadline; ) {
    const { rows } = await requestJson(`${standins.urls.documentDb}/vqz_parcel/_all_docs?include_docs=true`, { token: leader.token });
    storedDoc = rows.map((row) => row.doc).find((doc) => doc?.projectId === ids.project && !seeded.has(doc._id) && doc.polygon?.geometry) ?? null;
    if (!storedDoc) await new Promise((resolve) => setTimeout(resolve, 500));
  }
  assert.ok(storedDoc, 'the drawn parcel reached the document server');
  // Nothing of the stored outline lies inside B (the drawn corners, placed by
  // pixel, may leave a sliver along B's edge, which is not an overlap).
  const [ring] = storedDoc.polygon.geometry.coordinates;
  const overlap = ringArea(clipToBox(ring, B_BOX));
  assert.ok(overlap < 1e-9, `the stored outline overlaps B by ${overlap} square degrees`);
  assert.ok(ringArea(ring) > 0.004, `the stored outline keeps the part outside B (${ringArea(ring)} square degrees)`);
  assert.equal(storedDoc.polygon.properties?.id, storedDoc._id, 'the outline names its own parcel');

  // A fresh load of the page reads the same outline from the local stores.
  await openHome(leader, app);
  await app.waitForValue('the three rows', `document.querySelector('.list-area')?.dataset.rows === '3'`);
  await openLastRow(app);
  const stored = await app.waitForValue('the stored area', SHOWN_AREA);
  writeFileSync(join(artifactDir, 'project-home-stored.png'), await app.screenshot());
  assert.equal(stored, drawn);
});

// Parcel B's box as [west, south, east, north].
const B_BOX = [CENTRE[0] + 0.15, CENTRE[1] - 0.05, CENTRE[0] + 0.25, CENTRE[1] + 0.05];

// The part of a ring inside a box (Sutherland-Hodgman: the box is convex).
function clipToBox(ring, [west, south, east, north]) {
  const edges = [
    [(p) => p[0] >= west, (p, q) => [west, p[1] + ((q[1] - p[1]) * (west - p[0])) / (q[0] - p[0])]],
    [(p) => p[0] <= east, (p, q) => [east, p[1] + ((q[1] - p[1]) * (east - p[0])) / (q[0] - p[0])]],
    [(p) => p[1] >= south, (p, q) => [p[0] + ((q[0] - p[0]) * (south - p[1])) / (q[1] - p[1]), south]],
    [(p) => p[1] <= north, (p, q) => [p[0] + ((q[0] - p[0]) * (north - p[1])) / (q[1] - p[1]), north]],
  ];
  let points = ring.slice(0, -1);
  for (const [inside, cut] of edges) {
    const kept = [];
    points.forEach((current, i) => {
      const previous = points[(i + points.length - 1) % points.length];
      if (inside(current)) {
        if (!inside(previous)) kept.push(cut(previous, current));
        kept.push(current);
      } else if (inside(previous)) kept.push(cut(previous, current));
    });
    points = kept;
  }
  return points;
}

// Shoelace area of a ring's points, in square degrees.
function ringArea(points) {
  let twice = 0;
  points.forEach((p, i) => {
    const q = points[(i + 1) % points.length];
    twice += p[0] * q[1] - q[0] * p[1];
  });
  return Math.abs(twice) / 2;
}

// Square metres of a longitude-latitude box on the sphere, in mu.
function squareMu(west, east, south, north) {
  const radius = 6371008.8;
  const rad = (deg) => (deg * Math.PI) / 180;
  const squareMetres = radius * radius * rad(east - west) * (Math.sin(rad(north)) - Math.sin(rad(south)));
  return squareMetres / 666.67;
}

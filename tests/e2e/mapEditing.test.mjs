// Editing a parcel's outline on the project home of the real program as a
// desktop user does: shapefiles picked in the native file dialog (typed in at
// the keyboard), and a drawing worked with Backspace, Esc and the right click.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { artifactDir, launchApp } from './driver.mjs';
import { loginThroughApi, requestJson, startDeploymentStandins, storeLogin } from './standins.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const now = Date.now();
const ids = { project: `project_${now}_edit1`, parcel: `parcel_${now}_edita` };
const PROJECT_NAME = '青山林场确权试点';
const CENTRE = [105.0, 32.4];
const DIALOG_TITLE = '导入shp文件';
const EDITOR = '[data-testid="parcel-list-editor"]';
const SKETCH_MARKERS = `document.querySelectorAll('.map .maplibregl-marker:not([data-testid]):not(.parcel-name-marker)').length`;

let standins;
let leader;
let app;
let files;

const ring = (west, south, east, north) => [[west, south], [east, south], [east, north], [west, north], [west, south]];
const box = (west, south, east, north, properties = {}) => ({ type: 'Feature', properties, geometry: { type: 'Polygon', coordinates: [ring(west, south, east, north)] } });

// Square metres of a longitude-latitude box on the sphere, in mu with two decimals, as the editor shows it.
function boxMu([west, south, east, north]) {
  const radius = 6371008.8;
  const rad = (deg) => (deg * Math.PI) / 180;
  return ((radius * radius * rad(east - west) * (Math.sin(rad(north)) - Math.sin(rad(south)))) / 666.67).toFixed(2);
}

// Three parcels of a survey 1 to 3 km east of the project, of different sizes, and one 140 km away.
const SURVEY = [
  [105.01, 32.39, 105.02, 32.40],
  [105.025, 32.39, 105.03, 32.395],
  [105.035, 32.39, 105.037, 32.392],
];
const FAR = [106.5, 32.39, 106.51, 32.40];

function writeShapefile(folder, name, features) {
  const source = join(folder, `${name}.geojson`);
  writeFileSync(source, JSON.stringify({ type: 'FeatureCollection', features }));
  execFileSync('ogr2ogr', ['-f', 'ESRI Shapefile', join(folder, `${name}.shp`), source, '-a_srs', 'EPSG:4326', '-lco', 'ENCODING=UTF-8'], { stdio: 'pipe' });
  return join(folder, `${name}.shp`);
}

before(async () => {
  // A folder name the keyboard can type.
  const folder = mkdtempSync(join(tmpdir(), 'tenurist-shp-'));
  files = {
    folder,
    survey: writeShapefile(folder, 'survey', [
      box(...SURVEY[0], { 小地名: '杉木湾', 面积: '15' }),
      box(...SURVEY[1], { 小地名: '松树岭' }),
      box(...SURVEY[2], { 小地名: '竹林坡' }),
    ]),
    far: writeShapefile(folder, 'far', [box(...FAR, { 小地名: '远山' })]),
  };
  standins = await startDeploymentStandins();
  leader = await loginThroughApi(standins);
  const stamps = { createdAt: now, updatedAt: now };
  const uid = leader.uid;
  const seeded = [
    ['vqz_project', {
      _id: ids.project, ...stamps, name: PROJECT_NAME, province: '四川省', city: '广元市', county: '', address: '四川省广元市',
      lngLat: CENTRE, plUid: uid, tlUid: uid, jUid: [uid], sUid: [], dUid: [], uid, uids: [uid],
      cid: leader.cid, createName: leader.nickname ?? '', remark: '', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
    }],
    ['vqz_parcel', {
      _id: ids.parcel, ...stamps, projectId: ids.project, jUid: uid, jsfwr: leader.nickname ?? '', symj: '', examineState: 0, rejectReason: '',
      polygon: { ...box(CENTRE[0] - 0.005, CENTRE[1] - 0.005, CENTRE[0] + 0.005, CENTRE[1] + 0.005), properties: { id: ids.parcel, jUid: uid } },
    }],
    ['vqz_righter', { _id: `righter_${now}_edita`, ...stamps, projectId: ids.project, parcelId: ids.parcel, name: '张三', zjlx: '协议', fj: [] }],
  ];
  for (const [database, doc] of seeded) {
    const reply = await requestJson(`${standins.urls.documentDb}/${database}/${doc._id}`, { method: 'PUT', body: doc, token: leader.token });
    assert.equal(reply.ok, true, `${database}/${doc._id}: ${JSON.stringify(reply)}`);
  }
  mkdirSync(artifactDir, { recursive: true });
  // The language of a Chinese desktop, so Qt's own dialog texts are Chinese too.
  app = await launchApp({ env: { ...standins.env, LANG: 'zh_CN.UTF-8' } });
  await storeLogin(app, leader);
  await app.navigate(`tenurist://app/project/home?projectId=${ids.project}`);
  await app.waitForValue('the project overview', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`);
  await app.click('button[aria-label="关闭项目概况"]');
  await app.waitForValue('the seeded row', `document.querySelector('.list-area')?.dataset.rows === '1'`);
});

after(async () => {
  if (app) {
    await app.close();
    app.child.stdout?.destroy();
    app.child.stderr?.destroy();
  }
  await standins?.stop();
  if (files) rmSync(files.folder, { recursive: true, force: true });
});

// Answers the native file dialog titled DIALOG_TITLE by typing `text` into it
// (a path, or a bare name the dialog looks for in the folder it shows), and
// keeps a picture of the screen with the dialog open.
function answerFileDialog(text, picture) {
  return new Promise((resolve, reject) => {
    execFile('python3', [join(here, 'nativeDialog.py'), app.display.display, DIALOG_TITLE, text, join(artifactDir, picture)], (error, _out, stderr) =>
      error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve());
  });
}

async function mouse(point, button = 'left') {
  await app.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', ...point });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await app.session.send('Input.dispatchMouseEvent', { type, ...point, button, buttons: type === 'mousePressed' ? (button === 'left' ? 1 : 2) : 0, clickCount: 1 });
  }
}

// The area the open editor shows for its outline, once it has one.
const EDITED_AREA = `(() => {
  const value = document.querySelector('${EDITOR} .value[title]');
  return value && value.textContent.includes('亩') ? value.title : null;
})()`;

// Adds a parcel, which opens its editor with the map's tools; closes the editor open before.
async function addParcel(rows) {
  if (await app.evaluate(`!!document.querySelector('${EDITOR}')`)) {
    const head = await app.evaluate(`(() => {
      const heads = document.querySelectorAll('.list-area .head-button');
      const b = heads[heads.length - 1].getBoundingClientRect();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    })()`);
    await mouse(head);
    await app.waitForValue('the editor closed', `!document.querySelector('${EDITOR}')`);
  }
  await app.click('button[aria-label="增加地块"]');
  await app.waitForValue('the new row', `document.querySelector('.list-area')?.dataset.rows === '${rows}'`);
  await app.waitForValue('the editor and the map tools', `!!document.querySelector('${EDITOR}') && !!document.querySelector('.gis-toolbar')`).catch(async (error) => {
    writeFileSync(join(artifactDir, 'map-add-parcel-failed.png'), await app.screenshot());
    throw error;
  });
}

async function importFile(typed, picture) {
  await app.click('.gis-toolbar button', { text: '导入' });
  await answerFileDialog(typed, picture);
}

test('drawing: the hint tells how to finish, Backspace takes the last vertex back, Esc ends the tool', async () => {
  // The map flies to the project at zoom 9; a new parcel takes it in to 13, where the drawing goes south of the seeded parcel.
  await app.waitForValue('the flight to the project', `document.querySelector('[data-testid="map-zoom"]')?.textContent === '9'`);
  await addParcel(2);
  await app.waitForValue('zoom 13', `document.querySelector('[data-testid="map-scale"]')?.textContent === '1:68,247'`);
  await app.waitForValue('the draw button enabled', `[...document.querySelectorAll('.gis-toolbar button')].some((b) => b.textContent.trim() === '绘制' && !b.disabled)`);
  await app.click('.gis-toolbar button', { text: '绘制' });
  const hint = await app.waitForValue('the hint', `document.querySelector('.tool-hint')?.textContent ?? null`).catch(async (error) => {
    writeFileSync(join(artifactDir, 'map-draw-no-hint.png'), await app.screenshot());
    error.message += ` (toolbar: ${await app.evaluate(`JSON.stringify([...document.querySelectorAll('.gis-toolbar button')].map((b) => [b.textContent.trim(), b.disabled, b.className]))`)})`;
    throw error;
  });
  assert.match(hint, /右键单击完成绘制/);
  const points = await app.evaluate(`(() => {
    const { x, y, width, height } = document.querySelector('.map .map-element').getBoundingClientRect();
    const at = (dx, dy) => ({ x: x + width / 2 + dx, y: y + height / 2 + dy });
    return [at(-60, 80), at(60, 80), at(60, 160), at(-60, 160)];
  })()`);
  for (const [i, point] of points.slice(0, 3).entries()) {
    await mouse(point);
    await app.waitForValue(`vertex ${i + 1}`, `${SKETCH_MARKERS} === ${i + 1}`);
  }
  await app.press('Backspace');
  await app.waitForValue('the last vertex taken back', `${SKETCH_MARKERS} === 2`);
  writeFileSync(join(artifactDir, 'map-draw-backspace.png'), await app.screenshot());

  await app.press('Escape');
  await app.waitForValue('the tool ended', `${SKETCH_MARKERS} === 0 && !document.querySelector('.gis-toolbar button.active') && !document.querySelector('.tool-hint')`);

  // Drawn again: three vertices, one taken back and placed elsewhere, and the right click on the fourth corner.
  await app.click('.gis-toolbar button', { text: '绘制' });
  await app.waitForValue('the draw tool', `document.querySelector('.gis-toolbar button.active')?.textContent.trim() === '绘制'`);
  for (const [i, point] of [points[0], points[1], points[3]].entries()) {
    await mouse(point);
    await app.waitForValue(`vertex ${i + 1}`, `${SKETCH_MARKERS} === ${i + 1}`);
  }
  await app.press('Backspace');
  await app.waitForValue('the stray vertex taken back', `${SKETCH_MARKERS} === 2`);
  await mouse(points[2]);
  await app.waitForValue('vertex 3', `${SKETCH_MARKERS} === 3`);
  await mouse(points[3], 'right');
  const drawn = await app.waitForValue('the drawn outline', EDITED_AREA);
  writeFileSync(join(artifactDir, 'map-draw-finished.png'), await app.screenshot());
  // A rectangle of 120 x 80 pixels at zoom 13, some 8 m a pixel at this latitude (the map's world is 512 pixels wide at zoom 0).
  const metresPerPixel = (40075016.686 * Math.cos((CENTRE[1] * Math.PI) / 180)) / (512 * 2 ** 13);
  const expected = (120 * 80 * metresPerPixel ** 2) / 666.67;
  assert.ok(Math.abs(Number(drawn) / expected - 1) < 0.05, `area ${drawn} mu, expected about ${expected.toFixed(2)}`);
});

test('a shapefile of several parcels: the first is imported and the user is told which; a far one only when confirmed; the dialog opens where the last file was', async () => {
  await addParcel(3);
  await importFile(files.survey, 'map-import-dialog.png');
  const notice = '文件中有3个图形，已导入第1个（小地名：杉木湾），其余2个未导入';
  await app.waitForValue('the notice of the parcels left out', `[...document.querySelectorAll('.toast')].some((t) => t.textContent.trim() === ${JSON.stringify(notice)})`);
  writeFileSync(join(artifactDir, 'map-import-notice.png'), await app.screenshot());
  assert.equal(await app.waitForValue('the imported outline', EDITED_AREA), boxMu(SURVEY[0]), 'the first parcel of the file');

  // The second import: the dialog shows the folder of the first, so the bare name is found there.
  await addParcel(4);
  await importFile('far.shp', 'map-import-dialog-again.png');
  const question = await app.waitForValue('the question about the far outline', `document.querySelector('[role="alertdialog"]')?.textContent ?? null`);
  assert.match(question, /导入的图形距项目位置约1\d\d公里/);
  writeFileSync(join(artifactDir, 'map-import-far.png'), await app.screenshot());
  await app.click('[role="alertdialog"] button', { text: '取消' });
  await app.waitForValue('the question closed', `!document.querySelector('[role="alertdialog"]')`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await app.evaluate(EDITED_AREA), null, 'nothing imported');
  assert.equal(await app.evaluate(`[...document.querySelectorAll('.gis-toolbar button')].find((b) => b.textContent.trim() === '导入').disabled`), false);

  await importFile('far.shp', 'map-import-dialog-third.png');
  await app.waitForValue('the question again', `!!document.querySelector('[role="alertdialog"]')`);
  await app.click('[role="alertdialog"] button', { text: '确定' });
  assert.equal(await app.waitForValue('the far outline', EDITED_AREA), boxMu(FAR));
});

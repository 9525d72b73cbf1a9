// Host memory over repeated openings of the project home (run by hand, after a
// build; see the README). Starts the stand-in services, seeds one project with
// parcels and right holders, starts the program logged in, and opens the
// project home from the project list and goes back, as the user does, printing
// after each opening the resident memory of the host process (the browser
// process, which also holds Chromium's network, storage and GPU threads), of
// the whole process tree, and the page's JavaScript heap, each after a
// garbage collection in the page.
//
//   node --experimental-websocket bench/home-memory.mjs [--openings 20] [--parcels 200]
//
// Needs TENURIST_EXE and TENURIST_DEPLOYMENT_FILE as the end-to-end tests do.
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';

import { launchApp } from '../tests/e2e/driver.mjs';
import { loginThroughApi, openMenu, requestJson, startDeploymentStandins, storeLogin } from '../tests/e2e/standins.mjs';
import { processTree, sleep, treeMemory } from './lib.mjs';

const { values } = parseArgs({ options: { openings: { type: 'string', default: '20' }, parcels: { type: 'string', default: '200' } } });
const OPENINGS = Number(values.openings);
const PARCELS = Number(values.parcels);
const PROJECT_NAME = '内存基准林场';
const CENTRE = [105.0, 32.4];
const now = Date.now();
const projectId = `project_${now}_bench`;

const kib = (pid, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
const mib = (kilobytes) => (kilobytes / 1024).toFixed(1);

async function seed(standins, leader) {
  const stamps = { createdAt: now, updatedAt: now };
  const docs = [['vqz_project', {
    _id: projectId, ...stamps, name: PROJECT_NAME, province: '四川省', city: '广元市', county: '', address: '四川省广元市',
    lngLat: CENTRE, plUid: leader.uid, tlUid: leader.uid, jUid: [leader.uid], sUid: [], dUid: [], uid: leader.uid, uids: [leader.uid],
    cid: leader.cid, createName: leader.nickname ?? '', remark: '', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
  }]];
  const side = Math.ceil(Math.sqrt(PARCELS));
  for (let i = 0; i < PARCELS; i++) {
    const [west, south] = [CENTRE[0] + (i % side) * 0.004, CENTRE[1] + Math.floor(i / side) * 0.004];
    const ring = [[west, south], [west + 0.003, south], [west + 0.003, south + 0.003], [west, south + 0.003], [west, south]];
    const id = `parcel_${now}_${i}`;
    docs.push(['vqz_parcel', {
      _id: id, ...stamps, projectId, jUid: leader.uid, jsfwr: '', symj: '', examineState: 0, rejectReason: '',
      polygon: { type: 'Feature', properties: { id, jUid: leader.uid }, geometry: { type: 'Polygon', coordinates: [ring] } },
    }]);
    docs.push(['vqz_righter', { _id: `righter_${now}_${i}`, ...stamps, projectId, parcelId: id, name: `权属人${i}`, zjlx: '协议', fj: [] }]);
  }
  const byDatabase = new Map();
  for (const [database, doc] of docs) byDatabase.set(database, [...(byDatabase.get(database) ?? []), doc]);
  for (const [database, list] of byDatabase) {
    await requestJson(`${standins.urls.documentDb}/${database}/_bulk_docs`, { method: 'POST', body: { docs: list }, token: leader.token });
  }
}

// Which helper process each is: the host itself, or Chromium's --type (with the
// utility's sub-type).
function processLabel(pid, rootPid) {
  if (pid === rootPid) return 'host';
  const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  const value = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
  // A renderer is forked by the zygote and keeps the zygote's command line.
  const parentArgs = readFileSync(`/proc/${parentOf(pid)}/cmdline`, 'utf8');
  const type = parentArgs.includes('--type=zygote') ? 'renderer' : value('type') ?? args[0].split('/').pop();
  const sub = value('utility-sub-type');
  return sub ? `${type}:${sub.split('.').pop()}` : type;
}

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

// RSS and PSS in MiB of each process of the tree, by label.
function perProcess(rootPid) {
  const result = {};
  for (const pid of processTree(rootPid)) {
    try {
      const label = processLabel(pid, rootPid);
      const rss = kib(pid, 'VmRSS');
      const pss = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      const entry = (result[label] ??= { rss: 0, pss: 0, count: 0 });
      entry.rss += rss / 1024;
      entry.pss += pss / 1024;
      entry.count += 1;
    } catch {
      // the process ended meanwhile
    }
  }
  return result;
}

// How many objects of each kind the page still holds (after the collection
// measure() asks for), found from their prototypes.
const LIVE_KINDS = ['WebGL2RenderingContext', 'WebGLRenderingContext', 'HTMLCanvasElement', 'Worker', 'ImageBitmap', 'HTMLImageElement'];
async function liveObjects(session) {
  const counts = {};
  for (const kind of LIVE_KINDS) {
    const { result } = await session.send('Runtime.evaluate', { expression: `${kind}.prototype`, objectGroup: 'live' });
    const { objects } = await session.send('Runtime.queryObjects', { prototypeObjectId: result.objectId, objectGroup: 'live' });
    const { result: length } = await session.send('Runtime.callFunctionOn', {
      objectId: objects.objectId, functionDeclaration: 'function () { return this.length; }', returnByValue: true, objectGroup: 'live',
    });
    counts[kind] = length.value;
  }
  await session.send('Runtime.releaseObjectGroup', { objectGroup: 'live' });
  return counts;
}

// Counts the object URLs made and not revoked, and the workers started and not
// ended, from here on (the page is one document, so the wrappers stay).
const COUNT_HANDLES = `(() => {
  const counts = (window.__benchHandles = { urls: 0, workers: 0 });
  const create = URL.createObjectURL, revoke = URL.revokeObjectURL;
  URL.createObjectURL = function (object) { counts.urls++; return create.call(URL, object); };
  URL.revokeObjectURL = function (url) { counts.urls--; return revoke.call(URL, url); };
  const NativeWorker = window.Worker;
  window.Worker = class extends NativeWorker {
    constructor(...args) { super(...args); counts.workers++; }
    terminate() { counts.workers--; return super.terminate(); }
  };
})()`;

async function measure(app) {
  await app.session.send('HeapProfiler.collectGarbage');
  await sleep(1500);
  const heap = await app.evaluate('performance.memory.usedJSHeapSize');
  const dom = await app.session.send('Memory.getDOMCounters');
  const live = await liveObjects(app.session);
  const handles = await app.evaluate('window.__benchHandles');
  return {
    host: kib(app.child.pid, 'VmRSS'), tree: treeMemory(app.child.pid).rssMiB, heap: heap / 1048576,
    processes: perProcess(app.child.pid), dom, live, handles,
  };
}

const standins = await startDeploymentStandins();
let app;
try {
  const leader = await loginThroughApi(standins);
  await seed(standins, leader);
  app = await launchApp({ env: standins.env });
  await storeLogin(app, leader);
  await app.navigate('tenurist://app/main');
  await openMenu(app, '项目管理');
  await app.waitForValue('the project card', `!!document.querySelector('.card[data-project-id=${JSON.stringify(projectId)}]')`, 120000);
  await app.evaluate(COUNT_HANDLES);
  const rows = [];
  for (let opening = 0; opening <= OPENINGS; opening++) {
    if (opening > 0) {
      await app.click('.card .name', { text: PROJECT_NAME });
      await app.waitForValue('the project home', `document.querySelector('.overview dd')?.textContent.trim() === ${JSON.stringify(PROJECT_NAME)}`, 60000);
      await app.waitForValue('every row', `document.querySelector('.list-area')?.dataset.rows === '${PARCELS}'`, 120000);
      await app.waitForValue('the map at the project', `document.querySelector('[data-testid="map-zoom"]')?.textContent === '9'`, 60000);
      await app.click('button[aria-label="关闭项目概况"]');
      await app.click('.bar-button', { text: '返回' });
      await app.waitForValue('the project list', `!!document.querySelector('.card[data-project-id=${JSON.stringify(projectId)}]')`, 60000);
    }
    const memory = await measure(app);
    rows.push(memory);
    console.log(`${opening === 0 ? 'before' : `opening ${String(opening).padStart(2)}`}: host ${mib(memory.host)} MiB, process tree ${memory.tree.toFixed(1)} MiB, page heap ${memory.heap.toFixed(1)} MiB`);
    const processes = Object.entries(memory.processes).map(([label, p]) => `${label}${p.count > 1 ? `×${p.count}` : ''} ${p.rss.toFixed(1)}/${p.pss.toFixed(1)}`);
    console.log(`    RSS/PSS MiB: ${processes.join(', ')}`);
    console.log(`    live: ${Object.entries(memory.live).map(([k, v]) => `${k} ${v}`).join(', ')}; documents ${memory.dom.documents}, nodes ${memory.dom.nodes}, listeners ${memory.dom.jsEventListeners}; object URLs open ${memory.handles.urls}, workers running ${memory.handles.workers}`);
  }
  // Growth per opening over the later half, where start-up's one-off costs are behind.
  const from = Math.floor(OPENINGS / 2);
  const perOpening = (key, scale = 1) => ((rows[OPENINGS][key] - rows[from][key]) * scale) / (OPENINGS - from);
  console.log(`per opening (openings ${from} to ${OPENINGS}): host ${(perOpening('host') / 1024).toFixed(2)} MiB, process tree ${perOpening('tree').toFixed(2)} MiB, page heap ${perOpening('heap').toFixed(2)} MiB`);
  for (const label of Object.keys(rows[OPENINGS].processes)) {
    const [first, last] = [rows[from].processes[label], rows[OPENINGS].processes[label]];
    if (!first) continue;
    console.log(`    ${label}: RSS ${((last.rss - first.rss) / (OPENINGS - from)).toFixed(2)} MiB, PSS ${((last.pss - first.pss) / (OPENINGS - from)).toFixed(2)} MiB per opening`);
  }
} finally {
  await app?.close();
  await standins.stop();
}

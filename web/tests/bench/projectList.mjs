// Project list benchmark in headless Chromium (not a test: it prints figures).
//   cd web && npm run build && node tests/bench/projectList.mjs [--projects 1000] [--runs 5]
// Serves the built app against the local stand-ins, logs in as the test phone,
// puts the projects on the document server and lets the page's project store
// sync them, then opens the project module from the menu rail again and again
// and reports, per opening: the time from the module's arrival (the shell's
// spinner gone) to the first cards and to every card on screen, the time from
// the click on the rail, and the longest main-thread task in between.
import assert from 'node:assert/strict';
import { phoneLogin, startHarness } from '../browser/accountsHarness.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const projects = arg('projects', 1000);
const runs = arg('runs', 5);

const harness = await startHarness();
try {
  const page = await harness.newPage();
  await page.addInitScript(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
    }).observe({ entryTypes: ['longtask'] });
  });
  await phoneLogin(harness, page, harness.testPhone);
  const token = await page.evaluate(() => localStorage.getItem('token'));

  const base = Date.now() - projects * 1000;
  const docs = Array.from({ length: projects }, (_, i) => ({
    _id: `project_${base + i}_b${(i % 36).toString(36)}`,
    createdAt: base + i,
    updatedAt: base + (i % 97) * 1000,
    name: `基准项目${i}`,
    province: '云南省',
    city: '昆明市',
    county: '五华区',
    provinceId: '530000',
    cityId: '530100',
    countyId: '530102',
    address: '云南省昆明市五华区',
    lngLat: [102.7, 25.04],
    plUid: 1,
    tlUid: 2,
    jUid: [3],
    sUid: [4],
    dUid: [6],
    uid: 1,
    uids: [1, 2, 3, 4, 6],
    cid: 1,
    createName: '林青山',
    remark: '林地确权项目介绍'.repeat(8),
    area: i % 3 === 0 ? '' : i,
  }));
  const res = await fetch(`${harness.urls.documentDb}/vqz_project/_bulk_docs`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: token },
    body: JSON.stringify({ docs }),
  });
  assert.equal(res.status, 201, await res.text());

  // The store is ready once the page's replication has brought every project in.
  const rail = page.getByRole('navigation', { name: '菜单' });
  const syncStart = Date.now();
  for (;;) {
    await rail.getByRole('button', { name: '项目管理' }).click();
    await page.locator('.project-list').waitFor();
    await page.locator('.loading-overlay').waitFor({ state: 'detached' });
    if ((await page.locator('.card').count()) >= projects) break;
    await rail.getByRole('button', { name: '主体信息' }).click();
    await page.waitForTimeout(500);
  }
  console.log(`store ready: ${projects} projects synced in ${Date.now() - syncStart} ms`);

  const figures = [];
  for (let run = 0; run < runs; run++) {
    await rail.getByRole('button', { name: '主体信息' }).click();
    await page.locator('.project-list').waitFor({ state: 'detached' });
    await page.waitForTimeout(1000);
    await page.evaluate((count) => {
      window.__longTasks = [];
      window.__bench = new Promise((resolve) => {
        const marks = {};
        const watch = () => {
          if (!marks.module && document.querySelector('.project-list')) marks.module = performance.now();
          if (!marks.first && document.querySelector('.project-list .card')) marks.first = performance.now();
          if (marks.module && document.querySelectorAll('.project-list .card').length >= count) {
            // The cards are in the document; the next frame puts them on screen.
            requestAnimationFrame(() => setTimeout(() => resolve({ ...marks, shown: performance.now() })));
            return;
          }
          requestAnimationFrame(watch);
        };
        document.addEventListener('click', () => ((marks.click = performance.now()), watch()), { once: true, capture: true });
      });
    }, projects);
    await rail.getByRole('button', { name: '项目管理' }).click();
    const marks = await page.evaluate(() => window.__bench);
    const longest = await page.evaluate(
      ({ from, to }) => Math.max(0, ...window.__longTasks.filter((t) => t.start + t.duration >= from && t.start <= to).map((t) => t.duration)),
      { from: marks.click, to: marks.shown },
    );
    figures.push({
      firstCards: Math.round(marks.first - marks.module),
      fromModule: Math.round(marks.shown - marks.module),
      fromClick: Math.round(marks.shown - marks.click),
      longestTask: Math.round(longest),
    });
  }
  console.table(figures);
  const worst = (key) => Math.max(...figures.map((f) => f[key]));
  console.log(
    `${projects} projects: first cards ${worst('firstCards')} ms and all cards ${worst('fromModule')} ms after the module opened at worst ` +
      `(${worst('fromClick')} ms after the click, the shell's 300 ms spinner included); longest main-thread task ${worst('longestTask')} ms`,
  );
  await page.context().close();
} finally {
  await harness.stop();
}

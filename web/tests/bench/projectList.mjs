// Project list benchmark in headless Chromium (not a test: it prints figures).
//   cd web && npm run build && node tests/bench/projectList.mjs [--projects 1000] [--runs 5] [--restarts 3]
// Serves the built app against the local stand-ins, logs in as the test phone,
// puts the projects on the document server and lets the page's project store
// sync them, then opens the project module from the menu rail again and again
// and reports, per opening: the time from the module's arrival (the shell's
// spinner gone) to the first cards and to the list shown (the cards filling
// the view drawn and the loading overlay gone), the time from the click on the
// rail, and the longest main-thread task in between. Last it scrolls through
// the whole list, checks that the last project is drawn at the end, and
// reports the longest task while scrolling, and then the same opening after
// each of a few reloads of the page (the stores opened afresh).
import assert from 'node:assert/strict';
import { phoneLogin, startHarness } from '../browser/accountsHarness.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const projects = arg('projects', 1000);
const runs = arg('runs', 5);
const restarts = arg('restarts', 3);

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
  // The list's order: newest update first, equal times by ascending `_id`.
  const lastName = [...docs].sort((a, b) => b.updatedAt - a.updatedAt || (a._id < b._id ? -1 : 1)).at(-1).name;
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
    // The oldest project comes last; it is drawn once the list is scrolled to its end.
    await page.locator('.content').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    const last = page.locator('.card h3', { hasText: lastName });
    if (await last.waitFor({ timeout: 3000 }).then(() => true, () => false)) break;
    await rail.getByRole('button', { name: '主体信息' }).click();
    await page.waitForTimeout(500);
  }
  console.log(`store ready: ${projects} projects synced in ${Date.now() - syncStart} ms`);

  // One opening of the module from the subject page: the marks and the longest task.
  async function measureOpening() {
    await rail.getByRole('button', { name: '主体信息' }).click();
    await page.locator('.project-list').waitFor({ state: 'detached' });
    await page.waitForTimeout(1000);
    await page.evaluate((count) => {
      window.__longTasks = [];
      window.__bench = new Promise((resolve) => {
        const marks = {};
        const watch = () => {
          if (!marks.module && document.querySelector('.project-list')) marks.module = performance.now();
          const cards = document.querySelectorAll('.project-list .card');
          if (!marks.first && cards.length > 0) marks.first = performance.now();
          const view = document.querySelector('.content')?.getBoundingClientRect();
          const filled = cards.length >= count || (cards.length > 0 && view && cards[cards.length - 1].getBoundingClientRect().bottom >= view.bottom);
          if (marks.module && filled && !document.querySelector('.loading-overlay')) {
            // The cards are in the document; the next frame puts them on screen.
            requestAnimationFrame(() => setTimeout(() => resolve({ ...marks, shown: performance.now(), drawn: cards.length })));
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
    return {
      drawnCards: marks.drawn,
      firstCards: Math.round(marks.first - marks.module),
      fromModule: Math.round(marks.shown - marks.module),
      fromClick: Math.round(marks.shown - marks.click),
      longestTask: Math.round(longest),
    };
  }

  const figures = [];
  for (let run = 0; run < runs; run++) figures.push(await measureOpening());
  console.table(figures);
  const worst = (key) => Math.max(...figures.map((f) => f[key]));
  console.log(
    `${projects} projects: first cards ${worst('firstCards')} ms and the list shown ${worst('fromModule')} ms after the module opened at worst ` +
      `(${worst('fromClick')} ms after the click, the shell's 300 ms spinner included); longest main-thread task ${worst('longestTask')} ms`,
  );

  // Scrolling through the whole list, a screenful per frame.
  const scrolled = await page.evaluate(async (lastName) => {
    window.__longTasks = [];
    const content = document.querySelector('.content');
    const from = performance.now();
    while (content.scrollTop + content.clientHeight < content.scrollHeight - 1) {
      content.scrollBy(0, content.clientHeight);
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    }
    const names = [...document.querySelectorAll('.project-list .card h3')].map((h) => h.textContent.trim());
    return {
      ms: Math.round(performance.now() - from),
      longest: Math.round(Math.max(0, ...window.__longTasks.filter((t) => t.start >= from).map((t) => t.duration))),
      lastDrawn: names.at(-1) === lastName,
      drawn: names.length,
    };
  }, lastName);
  assert.ok(scrolled.lastDrawn, `the list ends with ${lastName}`);
  console.log(
    `scrolled through the list in ${scrolled.ms} ms with ${scrolled.drawn} cards drawn at the end; longest main-thread task ${scrolled.longest} ms`,
  );

  // After a restart of the page the stores open afresh: keys derived again and
  // nothing known in clear, so the first opening reads every project once.
  const afterRestart = [];
  for (let run = 0; run < restarts; run++) {
    await page.reload();
    await rail.getByRole('button', { name: '主体信息' }).waitFor();
    // The stores derive their keys and catch up with the server meanwhile.
    await page.waitForTimeout(15000);
    afterRestart.push(await measureOpening());
  }
  if (restarts > 0) {
    console.table(afterRestart);
    console.log(
      `after a restart: the list shown ${Math.max(...afterRestart.map((f) => f.fromModule))} ms after the module opened at worst; ` +
        `longest main-thread task ${Math.max(...afterRestart.map((f) => f.longestTask))} ms`,
    );
  }
  await page.context().close();
} finally {
  await harness.stop();
}

// Browser tests of the built front end in Debian's Chromium (headless), with a stand-in
// for the host bridge. Needs `npm run build` first. Run: node --test tests/browser/frame.spec.mjs
import { after, before, describe, it } from 'node:test';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStaticServer } from './staticServer.mjs';
import { startTokenApi } from './tokenApi.mjs';
import { findNewerFeatures } from './targetCheck.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webRoot = resolve(here, '..', '..');
const buildDir = join(webRoot, 'build');
const resultsDir = join(webRoot, 'test-results');
const CHROMIUM = process.env.TENURIST_CHROMIUM ?? '/usr/bin/chromium';
const FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic'
];

if (!existsSync(join(buildDir, 'index.html'))) {
  throw new Error(`no build in ${buildDir}: run "npm run build" first`);
}
mkdirSync(resultsDir, { recursive: true });

const standIn = readFileSync(join(here, 'hostStandIn.js'), 'utf8');
const businessApiOrigin = findBusinessApiOrigin();

/** The business API origin compiled into the bundle (the first http origin the API chunk names). */
function findBusinessApiOrigin() {
  const chunk = apiChunkPath();
  const text = readFileSync(join(buildDir, chunk), 'utf8');
  const match = /"businessApiOrigin":"(https?:\/\/[^"]+)"|businessApiOrigin:"(https?:\/\/[^"]+)"/.exec(text);
  if (match) return match[1] ?? match[2];
  const settings = JSON.parse(readFileSync(process.env.TENURIST_DEPLOYMENT ?? join(webRoot, '..', 'deploy', 'settings.json'), 'utf8'));
  return settings.businessApiOrigin;
}

/** Path, below the build, of the chunk holding the API module (it logs "API模块初始化"). */
function apiChunkPath() {
  const dir = join(buildDir, '_app', 'immutable', 'chunks');
  for (const name of readdirSync(dir)) {
    if (readFileSync(join(dir, name), 'utf8').includes('API模块初始化')) return `_app/immutable/chunks/${name}`;
  }
  throw new Error('API module chunk not found in the build');
}

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

function assertEqual(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

async function errorPage(page) {
  await page.waitForSelector('h1');
  return { status: await page.textContent('h1'), message: await page.textContent('p') };
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test('the bundle uses nothing newer than Chromium 102', async () => {
  const found = await findNewerFeatures(buildDir);
  assertEqual(found, [], 'features newer than Chromium 102');
});

for (const path of ['/nope', '/identityauth']) {
  test(`${path} shows the 404 page`, async ({ page, site }) => {
    await page.goto(site.origin + path);
    assertEqual(await errorPage(page), { status: '404', message: 'Not Found' }, 'error page');
    assertEqual(await page.getAttribute('body', 'data-theme'), 'crimson', 'body theme');
  });
}

test('reloading /project/home keeps its query and serves the second-level shell', async ({ page, site }) => {
  // Signed in without a login token, the project home waits at its loading notice for a project that
  // never comes; an error page shows a heading.
  const shown = () => document.querySelector('h1') !== null || document.body.innerText.includes('正在加载项目详情');
  await page.goto(site.origin + '/Test');
  await page.evaluate(() =>
    localStorage.setItem('register_store_data', JSON.stringify({ userInfo: { uid: 1 }, userPermissions: { 1: 15, 2: 15 } })),
  );
  await page.goto(site.origin + '/project/home?projectId=x');
  await page.waitForFunction(shown);
  site.served.length = 0;
  await page.reload();
  await page.waitForFunction(shown);
  assertEqual(new URL(page.url()).pathname + new URL(page.url()).search, '/project/home?projectId=x', 'address after reload');
  // Workers of the page being left may still fetch their files while it reloads,
  // so the shell is looked for among the requests rather than taken as the first.
  const shell = site.served.find((entry) => !entry.path.startsWith('/_app/'));
  assertEqual(shell, { path: '/project/home', name: 'project/home.html' }, 'shell served');
  const heading = await page.evaluate(() => document.querySelector('h1')?.textContent?.trim() ?? '');
  assert(!['404', '500'].includes(heading), 'the project home shows an error page');
});

test('every page reached on its own has a way back, in Chinese', async ({ page, site }) => {
  // Here the business API accepts any token, so that pages stay where they are.
  await page.route(`${businessApiOrigin}/**`, (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Authorization, Content-Type' }, body: '{"code":1,"data":[]}' }),
  );
  const pages = ['/Test', '/map-lib/shp', '/map-lib/test', '/subject-info', '/project/list', '/db-test'];
  const backButton = () => page.getByRole('button', { name: '返回', exact: true });
  // A user with the rights of the module pages, so that they show themselves.
  await page.goto(site.origin + '/Test');
  await page.evaluate(() =>
    localStorage.setItem('register_store_data', JSON.stringify({ userInfo: { uid: 1 }, userPermissions: { 1: 15, 2: 15 } })),
  );
  for (const [path, token, expected] of pages.flatMap((path) => [[path, null, '/'], [path, 'a-token', '/main']])) {
    // Opened alone: back leads to the main page, or to the login page without a login.
    await page.goto(site.origin + path);
    await page.evaluate((token) => (token ? localStorage.setItem('token', token) : localStorage.removeItem('token')), token);
    await backButton().click();
    await page.waitForURL(site.origin + expected);
  }
  // Opened from another page: back returns there (logged in, alone it would lead to the main page).
  await page.goto(site.origin + '/');
  // The login page is drawn before its code runs: until the client router has
  // taken the page over, a link is followed as a new document, which is then a
  // page opened alone (whose back leads a login to the main page).
  await page.waitForFunction(() => document.querySelector('.login')?.inert === false);
  await page.evaluate(() => localStorage.setItem('token', 'a-token'));
  await page.waitForFunction(() => /登录/.test(document.body.innerText));
  // A link inside the application's container, which the router follows within the page.
  await page.evaluate(() => {
    const link = Object.assign(document.createElement('a'), { href: '/Test', textContent: 'go' });
    document.body.firstElementChild.appendChild(link);
    link.click();
  });
  await page.waitForURL(site.origin + '/Test');
  assertEqual(await page.textContent('h1'), '测试页面', 'test page heading');
  await backButton().click();
  await page.waitForURL(site.origin + '/');
});

test('a 401 from the business API removes the token and returns to "/"', async ({ page, site, api }) => {
  await page.goto(site.origin + '/Test');
  await page.evaluate(() => localStorage.setItem('token', 'expired-token'));
  // Pages of earlier tests may have asked the API too (without a login).
  api.requests.length = 0;
  const chunk = '/' + apiChunkPath();
  await page.evaluate(async (url) => {
    const module = await import(url);
    const table = Object.values(module).find((value) => value && typeof value === 'object' && 'roster' in value);
    if (!table) throw new Error('API table not found');
    table.roster.rosterList().catch(() => {});
  }, chunk);
  await page.waitForURL(site.origin + '/');
  await page.waitForLoadState('load');
  assertEqual(await page.evaluate(() => localStorage.getItem('token')), null, 'token after 401');
  // Pages opened before (the project home reads the roster) may have asked too; this one asked last.
  const refused = api.requests.filter((r) => r.url === '/company/user').at(-1);
  assert(refused, 'the roster request did not reach the API');
  assertEqual(refused.authorization, 'expired-token', 'Authorization header');
});

test('the login page renders Chinese text and fills the window without scroll bars', async ({ page, site }) => {
  await page.goto(site.origin + '/');
  await page.waitForFunction(() => /登录/.test(document.body.innerText));
  const edges = await page.evaluate(() => ({
    margin: getComputedStyle(document.body).margin,
    overflowX: document.documentElement.scrollWidth > document.documentElement.clientWidth,
    overflowY: document.documentElement.scrollHeight > document.documentElement.clientHeight,
  }));
  assertEqual(edges, { margin: '0px', overflowX: false, overflowY: false }, 'page edges');
  await page.screenshot({ path: join(resultsDir, 'login.png') });
});

test('a page that fails to load after a new build is loaded as a full page', async ({ page, site }) => {
  const clickTo = (path) =>
    page.evaluate((href) => {
      const link = document.createElement('a');
      link.href = href;
      link.textContent = 'go';
      document.body.appendChild(link);
      link.click();
    }, path);
  const openTestPage = async () => {
    site.refuse = () => false;
    site.served.length = 0;
    await page.goto(site.origin + '/Test');
    await page.waitForSelector('h1');
    await page.evaluate(() => (window.__sameDocument = true));
    // Page modules not loaded so far are gone, as after a new build.
    const loaded = new Set(site.served.map((s) => s.name));
    site.refuse = (name) => name.startsWith('_app/immutable/nodes/') && !loaded.has(name);
    site.served.length = 0;
  };

  try {
    // Same build: the router shows the error page in the same document.
    await openTestPage();
    await clickTo('/main');
    await page.waitForFunction(() => document.querySelector('h1')?.textContent === '500');
    assertEqual(await errorPage(page), { status: '500', message: 'Internal Error' }, 'error page, same build');
    assertEqual(await page.evaluate(() => window.__sameDocument === true), true, 'stayed in the same document');
    assert(site.served.some((s) => s.name === '_app/version.json'), 'the version record was not read');

    // A new build on the server: the failed navigation loads the address as a full page.
    // The new document then belongs to the new build, so it sees its own version.
    await openTestPage();
    site.overrides.set('_app/version.json', JSON.stringify({ version: '1000000000000' }));
    site.servedOnce.add('_app/version.json');
    await clickTo('/main');
    await page.waitForFunction(() => window.__sameDocument === undefined);
    await page.waitForFunction(() => document.querySelector('h1')?.textContent === '500');
    assert(site.served.some((s) => s.path === '/main' && s.name === 'main.html'), 'no full load of /main');
  } finally {
    site.overrides.delete('_app/version.json');
    site.servedOnce.clear();
    site.refuse = () => false;
  }
});

describe('front-end frame in Chromium', () => {
  let site;
  let api;
  let browser;

  before(async () => {
    site = await startStaticServer(buildDir);
    api = await startTokenApi();
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
  });

  after(async () => {
    await browser?.close();
    await api?.close();
    await site?.close();
  });

  tests.forEach(({ name, fn }, index) => {
    it(name, async () => {
      const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: 'zh-CN' });
      context.setDefaultTimeout(HANG_MS);
      await context.addInitScript({ content: standIn });
      // The bundle's business API origin is answered by the local token API of this run.
      await context.route(`${businessApiOrigin}/**`, (route) => {
        const url = new URL(route.request().url());
        return route.continue({ url: api.origin + url.pathname + url.search });
      });
      const page = await context.newPage();
      const pageErrors = [];
      page.on('pageerror', (error) => pageErrors.push(String(error)));
      try {
        await fn({ page, site, api });
      } catch (error) {
        await page.screenshot({ path: join(resultsDir, `frame-failed-${index}.png`) }).catch(() => {});
        if (pageErrors.length) error.message += '\npage errors:\n  ' + pageErrors.join('\n  ');
        throw error;
      } finally {
        await context.close();
      }
    });
  });
});

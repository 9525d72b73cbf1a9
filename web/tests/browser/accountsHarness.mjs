// Browser harness of the login and main-shell tests: the built app served with
// the host's lookup rules, a host-bridge stand-in injected before any page
// script, and the local stand-in services reached through the deployment
// origins the build was made with.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStandins } from '../../../standins/start.mjs';
import { encryptForSms } from '../../../standins/business-api/sms-crypto.mjs';
import { startStaticServer } from './staticServer.mjs';
import { HANG_MS } from '../../../tests/limits.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(here, '../..');
const repoRoot = path.resolve(webDir, '..');
export const buildDir = path.resolve(process.env.TENURIST_WEB_BUILD ?? path.join(webDir, 'build'));
const deployment = JSON.parse(
  fs.readFileSync(process.env.TENURIST_DEPLOYMENT ?? path.join(repoRoot, 'deploy', 'settings.json'), 'utf8'),
);

const STAND_IN_ENCRYPT = "pub_encrypt: (args) => 'cipher:' + args.szData";

// The shared host stand-in, with pub_encrypt doing the real encryption in node
// (the stand-in business API decrypts the SMS request with this run's key).
function hostStandIn() {
  const text = fs.readFileSync(path.join(here, 'hostStandIn.js'), 'utf8');
  if (!text.includes(STAND_IN_ENCRYPT)) throw new Error('hostStandIn.js no longer answers pub_encrypt as expected');
  return text.replace(STAND_IN_ENCRYPT, 'pub_encrypt: (args) => window.__standinPubEncrypt(args.szData)');
}

const BROWSER_ARGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic'];

/** `args` replaces the browser's command-line flags (pages with a map need WebGL2). */
export async function startHarness({ args = BROWSER_ARGS } = {}) {
  const standins = await startStandins({ freePorts: true, objectStore: false, log: () => undefined });
  const publicKey = fs.readFileSync(standins.env.QUARVO_PUBLIC_KEY_FILE, 'utf8');
  const site = await startStaticServer(buildDir);
  const origin = site.origin;
  const standIn = hostStandIn();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args,
  });
  // The build knows only the deployment origins; send them to this run's services.
  const redirects = [
    [deployment.businessApiOrigin, standins.urls.businessApi],
    [deployment.documentDbOrigin, standins.urls.documentDb],
    [deployment.pictureOrigin, standins.urls.picture],
    [deployment.tileOrigin, standins.urls.tile],
    [deployment.officeOrigin, standins.urls.office],
    ...(deployment.testDocumentDbOrigin ? [[deployment.testDocumentDbOrigin, standins.urls.testDocumentDb]] : []),
  ];

  /** `context` adds options of the browser context (geolocation, permissions). */
  async function newPage({ clock = false, context: contextOptions = {} } = {}) {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, ...contextOptions });
    context.setDefaultTimeout(HANG_MS);
    for (const [from, to] of redirects) {
      await context.route(`${from}/**`, (route) => {
        const url = route.request().url().replace(from, to);
        return route.continue({ url });
      });
    }
    await context.exposeFunction('__standinPubEncrypt', (text) => encryptForSms(publicKey, text));
    await context.addInitScript({ content: standIn });
    const page = await context.newPage();
    if (clock) await page.clock.install();
    return page;
  }

  async function api(method, pathname, body) {
    const res = await fetch(standins.urls.businessApi + pathname, {
      method,
      headers: { 'Content-Type': 'application/json', Origin: origin },
      body: body ? JSON.stringify(body) : undefined,
    });
    return res.json();
  }

  async function stop() {
    await browser.close();
    await site.close();
    await standins.stop();
  }

  return {
    origin,
    newPage,
    api,
    stop,
    testPhone: standins.env.TENURIST_TEST_PHONE,
    // Where the page sends its business-API calls, and where this run's services listen.
    businessApiOrigin: deployment.businessApiOrigin,
    deployment,
    urls: standins.urls,
  };
}

/**
 * Logs in by phone on the login page, reading the SMS code from the stand-in.
 * Gives the stand-in's record of the code it sent, as it read the request.
 */
export async function phoneLogin(harness, page, phone, { open = true } = {}) {
  if (open) await page.goto(`${harness.origin}/`);
  await page.getByPlaceholder('请输入手机号').fill(phone);
  const smsRequest = page.waitForRequest((r) => new URL(r.url()).pathname === '/sms');
  await page.getByRole('button', { name: '获取验证码' }).click();
  await page.getByText('验证码已发送成功').waitFor();
  const sent = await harness.api('GET', `/__test/sms?phone=${phone}`);
  await page.getByPlaceholder('请填写验证码').fill(sent.code);
  await page.getByRole('button', { name: '登录', exact: true }).click();
  await page.waitForURL(`${harness.origin}/main`);
  return { sent, body: (await smsRequest).postDataJSON() };
}

/** A value set on the window survives client-side navigation and is gone after a reload. */
export async function markDocument(page) {
  await page.evaluate(() => (window.__sameDocument = true));
}

export function sameDocument(page) {
  return page.evaluate(() => window.__sameDocument === true);
}

// Starts the program in serve mode with its own data and log folders, and
// launches Debian's Chromium through playwright-core (no browser download).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const SERVE_LINE = /^Tillane is serving at (http:\/\/127\.0\.0\.1:(\d+)\/)#key=([0-9a-f]{64})$/;

// `env` adds to the program's environment (the cloud service's address, say).
export async function startServe(env = {}) {
  const bin = process.env.TILLANE_BIN;
  if (!bin) throw new Error('TILLANE_BIN is not set');
  const work = mkdtempSync(join(tmpdir(), 'tillane-e2e-'));
  const child = spawn(bin, ['--serve'], {
    env: { ...process.env, TILLANE_DATA_DIR: join(work, 'data'), XDG_STATE_HOME: join(work, 'state'), HOME: work, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((res, rej) => {
    lines.once('line', res);
    child.once('exit', (code) => rej(new Error(`the program ended with ${code} before serving`)));
  });
  const m = SERVE_LINE.exec(first);
  if (!m) throw new Error(`unexpected first line: ${first}`);
  return {
    line: first,
    base: m[1],
    port: Number(m[2]),
    key: m[3],
    url: `${m[1]}#key=${m[3]}`,
    dataDir: join(work, 'data'),
    async stop() {
      const ended = new Promise((res) => child.once('exit', (code, signal) => res({ code, signal })));
      child.kill('SIGTERM');
      const r = await ended;
      rmSync(work, { recursive: true, force: true });
      return r;
    },
  };
}

export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
}

// Starts the program and the browser before the tests of the enclosing
// describe and ends both after them; `stopped` receives how the program ended.
// The returned object's `app` and `browser` are set once the tests run.
export function serveWithBrowser(stopped) {
  const run = { app: undefined, browser: undefined };
  before(async () => {
    run.app = await startServe();
    run.browser = await launchBrowser();
  });
  after(async () => {
    await run.browser?.close();
    const r = await run.app?.stop();
    stopped?.(r);
  });
  return run;
}

export const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Every toast on screen, checked against the boxes of the given buttons.
// The toasts are measured in one pass, since they come and go on timers.
export async function assertToastsClear(page, buttons) {
  await page.locator('.toast').first().waitFor();
  // The column follows bars that scroll frame by frame: measure after two
  // frames, so a scroll just made has been followed.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  // A toast with no free place waits hidden; only those drawn can cover anything.
  const toasts = await page.locator('.toast').evaluateAll((els) =>
    els
      .filter((e) => getComputedStyle(e).visibility !== 'hidden')
      .map((e) => e.getBoundingClientRect())
      .map((r) => ({ x: r.x, y: r.y, width: r.width, height: r.height })),
  );
  assert.ok(toasts.length > 0);
  const viewport = page.viewportSize();
  for (const [i, t] of toasts.entries()) {
    assert.ok(t.y >= 0 && t.y + t.height <= viewport.height, `toast ${i} is on screen: ${JSON.stringify(t)}`);
    for (const [name, b] of buttons) {
      const box = await b.boundingBox();
      assert.ok(box, `${name} is drawn`);
      assert.ok(!overlaps(t, box), `toast ${i} ${JSON.stringify(t)} covers ${name} ${JSON.stringify(box)}`);
    }
  }
}

// First-time set-up through the wizard: Shifa Pharmacy, branch Gulberg, and
// its owner Ayesha Khan with PIN 1234; ends on "Open Tillane".
export async function setUpPharmacy(page) {
    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByLabel('Shop name', { exact: true }).fill('Shifa Pharmacy');
    await page.getByLabel('Branch name', { exact: true }).fill('Gulberg');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByLabel('Your name', { exact: true }).fill('Ayesha Khan');
    await page.getByLabel('PIN (4 to 6 digits)', { exact: true }).fill('1234');
    await page.getByLabel('Repeat PIN', { exact: true }).fill('1234');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('button', { name: 'Open Tillane' }).click();
}

// A signed-in seller without a shift is asked to start one. Owners and
// managers say they are not at the counter; anyone else closes the prompt
// with Escape, which dismisses it too.
export async function dismissStartShift(page) {
  const dialog = page.getByRole('dialog', { name: 'Start shift' });
  await dialog.waitFor();
  const away = dialog.getByRole('button', { name: "I'm not at the counter" });
  if (await away.count()) await away.click();
  else await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
}

// The window's usual size and its smallest: the sizes every walk runs at.
export const SIZES = [
  { width: 1366, height: 820 },
  { width: 800, height: 600 },
];

// A command sent from the page, as the interface sends it, with the run's key.
export async function call(page, key, name, args = {}) {
  return page.evaluate(
    async ({ key, name, args }) => {
      const r = await fetch(`/ipc/${name}`, { method: 'POST', headers: { 'X-Tillane-Key': key }, body: JSON.stringify(args) });
      return { status: r.status, body: await r.json() };
    },
    { key, name, args },
  );
}

// A command that must succeed: its result, or the test fails with the error.
export async function ok(page, key, name, args = {}) {
  const r = await call(page, key, name, args);
  assert.equal(r.status, 200, `${name}: ${JSON.stringify(r.body)}`);
  return r.body;
}

// Adds the cashier Sana Malik (PIN 5678), locks the till and signs her in;
// gives the "Start shift" dialog she meets.
export async function signInNewCashier(page, key) {
  const roles = await ok(page, key, 'list_roles');
  const cashier = roles.roles.find((r) => r.name === 'Cashier');
  await ok(page, key, 'save_user', { input: { id: null, name: 'Sana Malik', roleId: cashier.id, pin: '5678', active: true } });
  await page.keyboard.press('Control+L');
  await page.getByRole('heading', { name: "Who's at the counter?" }).waitFor();
  await page.getByRole('button', { name: /Sana Malik/ }).click();
  for (const d of '5678') await page.keyboard.press(d);
  return page.getByRole('dialog', { name: 'Start shift' });
}

// Waits until every animation and transition on the page that ends has ended
// (drawers and dialogs slide in; spinners run on).
export function settled(page) {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
}

// A local calendar day `daysAhead` from today, as YYYY-MM-DD.
export function localDay(daysAhead) {
  const d = new Date();
  d.setDate(d.getDate() + daysAhead);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// Screenshots for looking at by hand, only when TILLANE_SHOTS names a folder
// outside the repository: at the page's size, or at every size of `SIZES`
// (and in light and dark) before going back to the usual size.
export async function shots(page, name, { sizes = false, schemes = false, fullPage = false } = {}) {
  const dir = process.env.TILLANE_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  if (!sizes) {
    const suffix = fullPage ? '' : `-${page.viewportSize().width}`;
    await page.screenshot({ path: `${dir}/${name}${suffix}.png`, fullPage });
    return;
  }
  for (const size of SIZES) {
    await page.setViewportSize(size);
    for (const scheme of schemes ? ['light', 'dark'] : [null]) {
      if (scheme) await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: `${dir}/${name}-${size.width}${scheme ? `-${scheme}` : ''}.png`, fullPage });
    }
  }
  if (schemes) await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize(SIZES[0]);
}

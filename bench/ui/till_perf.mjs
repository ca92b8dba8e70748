// Benchmark: the till in headless Chromium against `tillane --serve` on a copy
// of a generated catalogue. Builds 50-line carts by scanning barcodes, and
// prints the median and worst of: a scan to its line on screen, a search
// keystroke to its results (the 90 ms debounce included), a quantity change
// re-rendering the 50-line cart, and a paid sale to its receipt preview (with
// the part of it spent outside the sale command); then the gzipped size of
// the interface's script and style sheet.
// Run: node bench/ui/till_perf.mjs build/tillane <catalogue.db>   (from the
// repository root; the catalogue is the file the C++ benchmarks leave behind
// with TILLANE_BENCH_KEEP_DB=1, or a kept sales shop)
// TILLANE_TILL_SALES=<n> (default 5) builds and pays n carts of 50 lines, for
// a median of the paid sale; the search and quantity figures come from the
// first cart. TILLANE_TILL_IN_PLACE=1 links the catalogue into the program's
// data folder instead of copying it (the same file system; the run writes
// into it, so start again from a fresh copy of the shop).
import { spawn } from 'node:child_process';
import { copyFileSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { gzipSync } from 'node:zlib';

const bin = resolve(process.argv[2] ?? 'build/tillane');
const db = process.argv[3];
if (!db) {
  console.error('usage: node bench/ui/till_perf.mjs <tillane> <catalogue.db>');
  process.exit(2);
}
const { launchBrowser } = await import(resolve('tests/e2e/walks/support.mjs'));

const work = mkdtempSync(join(tmpdir(), 'tillane-till-perf-'));
mkdirSync(join(work, 'data'));
if (process.env.TILLANE_TILL_IN_PLACE === '1') linkSync(db, join(work, 'data', 'tillane.db'));
else copyFileSync(db, join(work, 'data', 'tillane.db'));
const rounds = Math.max(1, Number(process.env.TILLANE_TILL_SALES ?? 5) || 5);
// A fresh data folder has no backup, so the program starts its automatic copy
// of the whole shop at once, and on a big shop that copy's disk traffic is
// what the till would measure. A recent (empty) backup file makes it not due;
// TILLANE_TILL_AUTO_BACKUP=1 leaves it to run.
if (process.env.TILLANE_TILL_AUTO_BACKUP !== '1') {
  mkdirSync(join(work, 'data', 'backups'));
  writeFileSync(join(work, 'data', 'backups', 'tillane-bench-auto.db'), '');
}
const child = spawn(bin, ['--serve'], {
  env: { ...process.env, TILLANE_DATA_DIR: join(work, 'data'), XDG_STATE_HOME: join(work, 'state'), HOME: work },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const first = await new Promise((res) => createInterface({ input: child.stdout }).once('line', res));
const m = /^Tillane is serving at (http:\/\/127\.0\.0\.1:\d+\/)#key=([0-9a-f]{64})$/.exec(first);
if (!m) throw new Error(`unexpected first line: ${first}`);
const [, base, key] = m;
const call = (cmd, args = {}) =>
  fetch(`${base}ipc/${cmd}`, { method: 'POST', headers: { 'X-Tillane-Key': key, Origin: base.slice(0, -1) }, body: JSON.stringify(args) }).then((r) => r.json());

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[s.length >> 1].toFixed(1)} ms, worst ${s[s.length - 1].toFixed(1)} ms over ${s.length}`;
};

const browser = await launchBrowser();
try {
  const init = await call('setup_initialize', { input: { businessName: 'Bench Pharmacy', vertical: 'pharmacy', branchName: 'Main', ownerName: 'Owner', pin: '1234' } });
  if (init?.code) {
    // A generated shop is already set up, its owner's PIN 1234.
    const users = await call('list_login_users');
    const owner = (Array.isArray(users) ? users : []).find((u) => /owner/i.test(u.role ?? u.roleName ?? '')) ?? users?.[0];
    if (!owner) throw new Error(`cannot log in: ${JSON.stringify(users)}`);
    const login = await call('login', { userId: owner.id, pin: '1234' });
    if (login?.code) throw new Error(`cannot log in: ${login.message}`);
  }
  const opened = await call('open_shift', { openingCash: 0 });
  if (process.env.DEBUG) console.log(JSON.stringify(init), JSON.stringify(opened));
  // Fifty products of their own for each cart, so every sale is alike.
  const allCodes = [];
  for (let offset = 0; allCodes.length < 50 * rounds && offset < 5000; offset += 500) {
    const list = await call('list_products', { filter: { tab: 'all', q: '', category: '', limit: 500, offset } });
    for (const p of list.rows) {
      if (p.soldByWeight || p.trackSerial || p.rxRequired || p.controlled || !(p.sellable > 0)) continue;
      const unit = p.units.find((u) => u.barcode) ?? null;
      const code = unit?.barcode ?? p.barcode;
      if (code && /^\d{6,}$/.test(code)) allCodes.push(code);
      if (allCodes.length === 50 * rounds) break;
    }
    if (list.rows.length < 500) break;
  }
  if (allCodes.length < 50 * rounds) throw new Error(`only ${allCodes.length} scannable products found for ${rounds} carts`);
  let codes = allCodes.slice(0, 50);

  console.log(`${allCodes.length} barcodes picked for ${rounds} carts; opening the till`);
  const page = await browser.newPage({ viewport: { width: 1366, height: 820 } });
  page.setDefaultTimeout(20000);
  await page.goto(`${base}#key=${key}`);
  await page.getByText('Current sale').waitFor({ timeout: 30000 }).catch(async () => {
    await page.keyboard.press('F1');
    await page.getByText('Current sale').waitFor();
  });
  await page.getByLabel('Search product').waitFor();

  // Sets the search box as a scanner or a fast typist would, outside React.
  const setText = (text) =>
    page.evaluate((text) => {
      const input = document.querySelector('input[aria-label="Search product"]');
      input.focus();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, text);

  // TILLANE_TILL_PROFILE=<file> writes a CPU profile of the scans and the
  // paid sales (open it in the Performance panel); TILLANE_TILL_TRACE=<file> a
  // trace of them.
  const profileTo = process.env.TILLANE_TILL_PROFILE;
  const cdp = profileTo ? await page.context().newCDPSession(page) : null;
  const traceTo = process.env.TILLANE_TILL_TRACE;
  if (traceTo) await browser.startTracing(page, { path: traceTo, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
  }
  const stopProfiling = async () => {
    if (traceTo) await browser.stopTracing();
    if (cdp) writeFileSync(profileTo, JSON.stringify((await cdp.send('Profiler.stop')).profile));
  };
  const scans = [];
  const scanCart = async () => {
    for (const code of codes) {
      await setText(code);
      scans.push(
        await page.evaluate(
          () =>
            new Promise((res) => {
              const input = document.querySelector('input[aria-label="Search product"]');
              const before = document.querySelectorAll('.cart-row').length;
              const t0 = performance.now();
              const done = () => document.querySelectorAll('.cart-row').length > before;
              setTimeout(() => res(NaN), 5000);
              const obs = new MutationObserver(() => {
                if (done()) {
                  obs.disconnect();
                  res(performance.now() - t0);
                }
              });
              obs.observe(document.body, { childList: true, subtree: true });
              input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
            }),
        ),
      );
    }
    const missed = scans.filter((x) => Number.isNaN(x)).length;
    if (missed) throw new Error(`${missed} scans never reached the cart: ${JSON.stringify(await page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent)))}`);
  };
  const ipc = (name) => page.evaluate((name) => performance.getEntriesByType('resource').filter((e) => e.name.endsWith(`/ipc/${name}`)).map((e) => e.duration), name);
  const barcodeCalls = [];
  await scanCart();
  barcodeCalls.push(...(await ipc('find_by_barcode')));
  await page.evaluate(() => performance.clearResourceTimings());

  const words = ['para', 'amox', 'ibu', 'cet', 'met', 'ome', 'azi', 'clo', 'dic', 'lor', 'ran', 'ato', 'los', 'sim', 'ami'];
  // Each keystroke's time is cut at its search_products request: the pause
  // until the request leaves, the request (the program's answer in it), and
  // the answer to the results on screen.
  const searches = [];
  const leaves = [];
  const answers = [];
  const drawn = [];
  for (const w of words) {
    await setText('');
    await page.waitForTimeout(150);
    await page.evaluate(() => performance.clearResourceTimings());
    const t = await page.evaluate(
      (w) =>
        new Promise((res) => {
          const input = document.querySelector('input[aria-label="Search product"]');
          const t0 = performance.now();
          const obs = new MutationObserver(() => {
            if (document.querySelector('.sr-row') || document.querySelector('.sr-empty')) {
              obs.disconnect();
              const t1 = performance.now();
              const call = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/ipc/search_products'));
              res({ t0, t1, call: call ? { start: call.startTime, sent: call.requestStart, first: call.responseStart, end: call.responseEnd } : null });
            }
          });
          obs.observe(document.body, { childList: true, subtree: true });
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, w);
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }),
      w,
    );
    searches.push(t.t1 - t.t0);
    if (t.call) {
      leaves.push(t.call.start - t.t0);
      answers.push(t.call.end - t.call.start);
      drawn.push(t.t1 - t.call.end);
    }
  }
  await setText('');
  console.log(`search keystroke to results (90 ms debounce included): ${stats(searches)}`);
  console.log(`  after the debounce: ${stats(searches.map((x) => x - 90))}`);
  if (leaves.length) {
    console.log(`  the keystroke to its request leaving: ${stats(leaves)}`);
    console.log(`  the search_products call: ${stats(answers)}`);
    console.log(`  its answer to the results on screen: ${stats(drawn)}`);
  }

  const qty = [];
  for (let i = 0; i < 30; i++) {
    qty.push(
      await page.evaluate(
        (i) =>
          new Promise((res) => {
            const table = document.querySelector('.cart-table');
            const t0 = performance.now();
            const obs = new MutationObserver(() => {
              obs.disconnect();
              res(performance.now() - t0);
            });
            obs.observe(table, { childList: true, subtree: true, characterData: true, attributes: true });
            window.dispatchEvent(new KeyboardEvent('keydown', { key: i % 2 === 0 ? '+' : '-', bubbles: true }));
          }),
        i,
      ),
    );
    await page.waitForTimeout(50);
  }
  console.log(`quantity change re-rendering a ${await page.locator('.cart-row').count()}-line cart: ${stats(qty)}`);

  // Pays the cart in cash and waits for the receipt preview; the next
  // customer's cart is scanned after it.
  const paid = [];
  const saleCalls = [];
  const uiPart = [];
  const pay = async () => {
    await page.evaluate(() => performance.clearResourceTimings());
    await page.keyboard.press('F5');
    await page.getByRole('dialog', { name: 'Payment' }).waitFor();
    const ms = await page.evaluate(
      () =>
        new Promise((res) => {
          const t0 = performance.now();
          const obs = new MutationObserver(() => {
            if ([...document.querySelectorAll('[role="dialog"]')].some((d) => /Sale complete/.test(d.textContent) && d.querySelector('[aria-label="Receipt"]'))) {
              obs.disconnect();
              res(performance.now() - t0);
            }
          });
          obs.observe(document.body, { childList: true, subtree: true });
          setTimeout(() => res(NaN), 30000);
          document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        }),
    );
    if (Number.isNaN(ms)) throw new Error(`the sale did not complete: ${JSON.stringify(await page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent)))}`);
    paid.push(ms);
    const call = await ipc('complete_sale_cmd');
    saleCalls.push(...call);
    if (call.length === 1) uiPart.push(ms - call[0]);
    if (process.env.DEBUG)
      console.log(await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => e.name.includes('/ipc/')).map((e) => `${e.name.replace(/.*\/ipc\//, '')} @${e.startTime.toFixed(0)} ${e.duration.toFixed(1)} ms`).join('\n')));
    // Next customer: the done step closes and the search box has the focus again.
    await page.keyboard.press('Enter');
    await page.getByText('Sale complete').waitFor({ state: 'detached' });
    await page.waitForTimeout(300);
  };
  await pay();
  for (let r = 1; r < rounds; r++) {
    codes = allCodes.slice(50 * r, 50 * r + 50);
    await page.evaluate(() => performance.clearResourceTimings());
    await scanCart();
    barcodeCalls.push(...(await ipc('find_by_barcode')));
    await pay();
  }
  await stopProfiling();
  console.log(`scan to line on screen: ${stats(scans)}`);
  console.log(`  of which the find_by_barcode call: ${stats(barcodeCalls)}`);
  console.log(`completing a paid 50-line sale to its receipt preview: ${stats(paid)}`);
  console.log(`  of which the complete_sale call: ${stats(saleCalls)}`);
  console.log(`  and the interface's part (the sale less its call): ${stats(uiPart)}`);
} finally {
  await browser.close();
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  rmSync(work, { recursive: true, force: true });
}

const assets = join(resolve('ui/dist'), 'assets');
let gz = 0;
for (const f of readdirSync(assets).filter((f) => /\.(js|css)$/.test(f))) gz += gzipSync(readFileSync(join(assets, f)), { level: 9 }).length;
console.log(`interface script and style sheets gzipped: ${(gz / 1024).toFixed(1)} KB`);

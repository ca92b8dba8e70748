// A second computer joins a shop through the first screen's wizard, against
// the cloud stand-in on a throw-away PostgreSQL cluster: the first computer
// is set up and connected through its commands, the second walks the wizard
// at 1366 × 820 (its steps are also laid out at 800 × 600), downloads the
// shop, signs in with the owner's PIN and shows the sync badge.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { assertToastsClear, call, dismissStartShift, launchBrowser, overlaps, startServe } from './support.mjs';

const EMAIL = 'sana@shifa.pk';
const PASSWORD = 'correct horse';
const standinBin = process.env.TILLANE_STANDIN_BIN ?? join(dirname(process.env.TILLANE_BIN ?? '.'), 'tests', 'tillane-cloud-standin');

// The stand-in with its own cluster; null when PostgreSQL is not installed.
async function startStandin() {
  const child = spawn(standinBin, ['--private-postgres', '--port', '0', '--api-key', 'e2e-key'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((res) => {
    lines.once('line', res);
    child.once('exit', () => res(null));
  });
  const m = first && /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(first);
  if (!m) return { skip: err.trim() || 'the stand-in did not start' };
  return {
    url: m[1],
    async stop() {
      const ended = new Promise((res) => child.once('exit', res));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

async function inViewport(page, locator, what) {
  const box = await locator.boundingBox();
  const vp = page.viewportSize();
  assert.ok(box, `${what} is drawn`);
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= vp.width + 0.5 && box.y + box.height <= vp.height + 0.5, `${what} is inside the window: ${JSON.stringify(box)}`);
  return box;
}

describe('joining a shop from the first screen', { skip: !existsSync(standinBin) && 'the stand-in is not built' }, () => {
  let cloud, a, b, browser, pageA, page, small;
  let skipped = null;

  before(async () => {
    cloud = await startStandin();
    if (cloud.skip) {
      skipped = cloud.skip;
      return;
    }
    const env = { TILLANE_CLOUD_URL: cloud.url, TILLANE_CLOUD_KEY: 'e2e-key', TILLANE_PORTAL_URL: 'https://portal.test' };
    a = await startServe(env);
    b = await startServe(env);
    browser = await launchBrowser();
    pageA = await browser.newPage({ viewport: { width: 1366, height: 820 } });
    await pageA.goto(a.url);
    await pageA.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    const setup = await call(pageA, a.key, 'setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Shifa Pharmacy', branchName: 'Gulberg', address: null, phone: null, licenseNo: null, ownerName: 'Ayesha Khan', pin: '1234' },
    });
    assert.equal(setup.status, 200, JSON.stringify(setup.body));
    const product = await call(pageA, a.key, 'save_product_cmd', {
      input: { name: 'Panadol', trackExpiry: false, units: [{ name: 'Tablet', factor: 1, price: 300, wholesalePrice: 0 }] },
    });
    assert.equal(product.status, 200, JSON.stringify(product.body));
    const connected = await call(pageA, a.key, 'cloud_connect', { email: EMAIL, password: PASSWORD, createAccount: true });
    assert.equal(connected.status, 200, JSON.stringify(connected.body));
    assert.equal(connected.body.connected, true);
    // The worker uploads the shop at once.
    for (let i = 0; i < 100; i++) {
      const st = await call(pageA, a.key, 'cloud_status');
      if (st.body.pending === 0 && st.body.lastSync) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    page = await browser.newPage({ viewport: { width: 1366, height: 820 } });
    small = await browser.newPage({ viewport: { width: 800, height: 600 } });
    for (const p of [page, small]) {
      await p.goto(b.url);
      await p.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    }
  });

  after(async () => {
    await browser?.close();
    await a?.stop();
    await b?.stop();
    await cloud?.stop?.();
  });

  test('at 800 × 600 the first two steps keep their buttons in the window', async (t) => {
    if (skipped) return t.skip(skipped);
    await small.getByRole('button', { name: 'Join an existing shop' }).click();
    await small.getByRole('heading', { name: 'Join an existing shop' }).waitFor();
    await small.getByLabel('Owner email').fill(EMAIL);
    await small.getByLabel('Password').fill(PASSWORD);
    const cont = small.getByRole('button', { name: 'Continue' });
    await inViewport(small, cont, 'Continue');
    await small.getByRole('button', { name: 'Continue' }).click();
    await small.getByRole('heading', { name: 'Where is this computer?' }).waitFor();
    const join = small.getByRole('button', { name: 'Join and download' });
    await join.scrollIntoViewIfNeeded();
    const jb = await inViewport(small, join, 'Join and download');
    const back = await inViewport(small, small.getByRole('button', { name: 'Back' }), 'Back');
    assert.ok(!overlaps(jb, back));
    const card = await small.getByRole('button', { name: /Gulberg/ }).boundingBox();
    const fresh = await small.getByRole('button', { name: /A new branch/ }).boundingBox();
    assert.ok(card && fresh && !overlaps(card, fresh), 'branch cards side by side or stacked, never on top of each other');
    // Back keeps what was typed.
    await small.getByRole('button', { name: 'Back' }).click();
    assert.equal(await small.getByLabel('Owner email').inputValue(), EMAIL);
  });

  test('a wrong password shows the message and stays on the first step', async (t) => {
    if (skipped) return t.skip(skipped);
    await page.getByRole('button', { name: 'Join an existing shop' }).click();
    await page.getByLabel('Owner email').fill(EMAIL);
    await page.getByLabel('Password').fill('not the password');
    await page.getByLabel('Password').press('Enter');
    await page.getByText('The email or password is wrong.').waitFor();
    await assertToastsClear(page, [['Continue', page.getByRole('button', { name: 'Continue' })]]);
    await page.getByRole('heading', { name: 'Join an existing shop' }).waitFor();
  });

  test('the owner signs in, keeps the branch and proposed name, and the shop comes down', async (t) => {
    if (skipped) return t.skip(skipped);
    await page.getByLabel('Password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('heading', { name: 'Where is this computer?' }).waitFor();
    assert.equal(await page.getByRole('button', { name: /Gulberg/ }).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.getByLabel('Name for this computer').inputValue(), 'Counter 2');
    await page.getByRole('button', { name: 'Join and download' }).click();
    await page.getByText('This computer is now part of Shifa Pharmacy. Sign in with your PIN.').waitFor({ timeout: 60_000 });
    // The staff came down: the owner alone, so the PIN pad shows at once.
    await page.getByText('Owner · enter your PIN').waitFor();
    await page.getByText('Ayesha Khan').first().waitFor();
    for (const d of '1234') await page.keyboard.press(d);
    await dismissStartShift(page);
    // The title bar's badge reads the status of the new computer.
    const badge = page.getByTitle('Where your data is saved');
    await badge.waitFor();
    await page.waitForFunction(() => /Synced|Syncing/.test(document.querySelector('.sync-badge')?.textContent ?? ''), null, { timeout: 30_000 });
    await inViewport(page, badge, 'the sync badge');
    await badge.click();
    await page.getByText('Cloud account').waitFor();
    await page.getByText(EMAIL).first().waitFor();
    await page.keyboard.press('Escape');
    // The product of the first computer is here, and the bills of the two never share a prefix.
    const found = await call(page, b.key, 'search_products', { q: 'Panadol' });
    assert.equal(found.status, 200, JSON.stringify(found.body));
    assert.equal(found.body.length, 1);
    const stA = await call(pageA, a.key, 'cloud_status');
    const stB = await call(page, b.key, 'cloud_status');
    assert.equal(stB.body.connected, true);
    assert.equal(stB.body.businessName, 'Shifa Pharmacy');
    assert.notEqual(stB.body.prefix, stA.body.prefix);
  });

  for (const size of [{ width: 1366, height: 820 }, { width: 800, height: 600 }]) {
    test(`at ${size.width} × ${size.height} the Sync & cloud section shows the connected computer`, async (t) => {
      if (skipped) return t.skip(skipped);
      await page.setViewportSize(size);
      await page.getByTitle('Where your data is saved').click();
      await page.getByRole('button', { name: 'Sync settings' }).click();
      await page.getByRole('heading', { name: 'Sync & cloud' }).waitFor();
      await page.getByText('Gulberg branch · bills start with').waitFor();
      const syncNow = page.getByRole('button', { name: 'Sync now' });
      const disconnect = page.getByRole('button', { name: 'Disconnect' });
      await disconnect.scrollIntoViewIfNeeded();
      const a = await inViewport(page, syncNow, 'Sync now');
      const d = await inViewport(page, disconnect, 'Disconnect');
      assert.ok(!overlaps(a, d));
      const badge = await inViewport(page, page.getByTitle('Where your data is saved'), 'the sync badge');
      for (const sel of ['.usermenu-btn', '.search-btn', '.business-btn']) {
        const other = await page.locator(sel).boundingBox();
        if (other) assert.ok(!overlaps(badge, other), `the badge ${JSON.stringify(badge)} keeps clear of ${sel} ${JSON.stringify(other)}`);
      }
    });
  }
});

// Two served computers of one shop share sales and stock through the cloud
// stand-in. Both talk to the stand-in through a small TCP relay, so the
// network can drop and come back while the stand-in keeps its data.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, startServe } from './support.mjs';

const EMAIL = 'owner@noor.pk';
const PASSWORD = 'long enough secret';
const OPENING = 100;
const standinBin = process.env.TILLANE_STANDIN_BIN ?? join(dirname(process.env.TILLANE_BIN ?? '.'), 'tests', 'tillane-cloud-standin');

async function call(page, key, name, args = {}) {
  const r = await page.evaluate(
    async ({ key, name, args }) => {
      const r = await fetch(`/ipc/${name}`, { method: 'POST', headers: { 'X-Tillane-Key': key }, body: JSON.stringify(args) });
      return { status: r.status, body: await r.json() };
    },
    { key, name, args },
  );
  assert.equal(r.status, 200, `${name}: ${JSON.stringify(r.body)}`);
  return r.body;
}

async function until(what, fn, ms = 30_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function startStandin() {
  const child = spawn(standinBin, ['--private-postgres', '--port', '0', '--api-key', 'e2e-key'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((res) => {
    lines.once('line', res);
    child.once('exit', () => res(null));
  });
  const m = first && /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(first);
  if (!m) return { skip: err.trim() || 'the stand-in did not start' };
  return {
    port: Number(m[1]),
    async stop() {
      const ended = new Promise((res) => child.once('exit', res));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

// A relay on a fixed loopback port; down() refuses and cuts every connection.
async function startRelay(target) {
  const sockets = new Set();
  let server = null;
  let port = 0;
  const up = () =>
    new Promise((res, rej) => {
      server = createServer((c) => {
        const s = connect(target, '127.0.0.1');
        for (const x of [c, s]) {
          sockets.add(x);
          x.on('close', () => sockets.delete(x));
          x.on('error', () => {});
        }
        c.pipe(s).pipe(c);
      });
      server.once('error', rej);
      server.listen(port, '127.0.0.1', () => {
        port = server.address().port;
        res();
      });
    });
  const down = async () => {
    const closed = new Promise((res) => server.close(res));
    for (const s of sockets) s.destroy();
    await closed;
  };
  await up();
  return { url: () => `http://127.0.0.1:${port}`, up, down };
}

async function stockOf(page, key, id) {
  const p = await call(page, key, 'get_product', { id });
  const onHand = p.allBatches.reduce((n, b) => n + b.qty, 0);
  const moved = p.movements.reduce((n, m) => n + m.qty, 0);
  return onHand === moved ? onHand : NaN;
}

async function invoices(page, key) {
  const r = await call(page, key, 'list_sales', { filter: { limit: 500 } });
  return r.rows.map((x) => x.invoiceNo);
}

describe('two counters of one shop', { skip: !existsSync(standinBin) && 'the stand-in is not built' }, () => {
  let cloud, relay, a, b, browser, pageA, pageB, productId;
  let skipped = null;
  const sold = { a: [], b: [] };

  async function sell(page, key, qty, into) {
    const s = await call(page, key, 'complete_sale_cmd', {
      input: { lines: [{ productId, unitName: 'Tablet', qty }], payments: [{ method: 'cash', amount: 300 * qty }] },
    });
    into.push({ invoiceNo: s.invoiceNo, qty });
    return s.invoiceNo;
  }

  // Both sides push and pull until each holds every bill sold on either.
  async function settle() {
    const all = [...sold.a, ...sold.b].map((s) => s.invoiceNo).sort();
    for (const [page, key] of [[pageA, a.key], [pageB, b.key]]) {
      await until(`${all.length} bills on both sides`, async () => {
        await call(pageA, a.key, 'cloud_sync_now');
        await call(pageB, b.key, 'cloud_sync_now');
        const got = await invoices(page, key);
        return got.length >= all.length && got.sort().join() === all.join();
      });
    }
    const gone = [...sold.a, ...sold.b].reduce((n, s) => n + s.qty, 0);
    await until('stock equal to the movements on both sides', async () =>
      (await stockOf(pageA, a.key, productId)) === OPENING - gone && (await stockOf(pageB, b.key, productId)) === OPENING - gone,
    );
  }

  before(async () => {
    cloud = await startStandin();
    if (cloud.skip) {
      skipped = cloud.skip;
      return;
    }
    relay = await startRelay(cloud.port);
    const env = { TILLANE_CLOUD_URL: relay.url(), TILLANE_CLOUD_KEY: 'e2e-key', TILLANE_PORTAL_URL: 'https://portal.test' };
    a = await startServe(env);
    b = await startServe(env);
    browser = await launchBrowser();
    pageA = await browser.newPage({ viewport: { width: 1366, height: 820 } });
    pageB = await browser.newPage({ viewport: { width: 1366, height: 820 } });
    for (const [p, s] of [[pageA, a], [pageB, b]]) {
      await p.goto(s.url);
      await p.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    }
    await call(pageA, a.key, 'setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Noor Pharmacy', branchName: 'Saddar', address: null, phone: null, licenseNo: null, ownerName: 'Bilal Noor', pin: '1234' },
    });
    const c = await call(pageA, a.key, 'cloud_connect', { email: EMAIL, password: PASSWORD, createAccount: true });
    assert.equal(c.connected, true);
    const shops = await call(pageB, b.key, 'join_find_shops', { email: EMAIL, password: PASSWORD });
    const shop = shops.businesses?.[0] ?? shops[0];
    assert.ok(shop, JSON.stringify(shops));
    const branch = (shops.branches ?? shop.branches)[0];
    await call(pageB, b.key, 'join_shop', { input: { businessId: shop.id, branchId: branch.id, branchName: branch.name, deviceName: 'Counter 2' } });
    const users = await call(pageB, b.key, 'list_login_users');
    assert.equal(users.length, 1);
    await call(pageB, b.key, 'login', { userId: users[0].id, pin: '1234' });
  });

  after(async () => {
    await browser?.close();
    await a?.stop();
    await b?.stop();
    await relay?.down().catch(() => {});
    await cloud?.stop?.();
  });

  test("a product and its stock reach the second counter, and each counter's bills reach the other", async (t) => {
    if (skipped) return t.skip(skipped);
    productId = await call(pageA, a.key, 'save_product_cmd', {
      input: { name: 'Brufen 400', trackExpiry: false, units: [{ name: 'Tablet', factor: 1, price: 300, wholesalePrice: 0 }], openingBatches: [{ batchNo: 'B1', qty: OPENING, costPerBase: 10 }] },
    });
    await sell(pageA, a.key, 3, sold.a);
    await settle();
    const found = await call(pageB, b.key, 'search_products', { q: 'Brufen' });
    assert.equal(found.length, 1);
    assert.equal(found[0].id, productId);
    await sell(pageB, b.key, 2, sold.b);
    await settle();
    const [ia, ib] = [sold.a[0].invoiceNo, sold.b[0].invoiceNo];
    const [pa, pb] = [(await call(pageA, a.key, 'cloud_status')).prefix, (await call(pageB, b.key, 'cloud_status')).prefix];
    assert.notEqual(pa, pb);
    assert.ok(ia.startsWith(pa) && ib.startsWith(pb), `${ia} / ${ib} carry their counters' prefixes ${pa} / ${pb}`);
  });

  test('bills sold on both sides while the network is down arrive once each, and the badge comes back to Synced', async (t) => {
    if (skipped) return t.skip(skipped);
    await pageB.reload();
    const badge = pageB.locator('.sync-badge');
    await until('the badge to read Synced', async () => /Synced/.test((await badge.textContent()) ?? ''));
    await relay.down();
    for (let i = 0; i < 3; i++) {
      await sell(pageA, a.key, 1, sold.a);
      await sell(pageB, b.key, 2, sold.b);
    }
    await call(pageA, a.key, 'cloud_sync_now');
    await call(pageB, b.key, 'cloud_sync_now');
    await until('the badge to read Offline', async () => /Offline/.test((await badge.textContent()) ?? ''), 20_000);
    for (const [p, k] of [[pageA, a.key], [pageB, b.key]]) {
      assert.equal((await invoices(p, k)).length, 5, 'each side holds its own bills and the ones it had before');
    }
    await relay.up();
    await settle();
    for (const [p, k] of [[pageA, a.key], [pageB, b.key]]) {
      const got = await invoices(p, k);
      assert.equal(new Set(got).size, got.length, 'no bill twice');
      assert.equal(got.length, sold.a.length + sold.b.length);
    }
    await until('the badge to read Synced again', async () => /Synced/.test((await badge.textContent()) ?? ''), 20_000);
  });
});

// Home and the Reports screen in serve mode: bills and an expense made through
// the channel show on Home's figures, in its alerts and the bell; the sales,
// expenses and valuation reports agree with what was written, and "Copy for
// Excel" puts tab-separated rows on the clipboard. Layouts are checked at
// 1366 × 820 and 800 × 600.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { call as callIn, ok as okIn, overlaps, serveWithBrowser, shots } from './support.mjs';

const SIZES = [[1366, 820], [800, 600]];

const nav = (page, name) => page.locator('.sidebar').getByRole('button', { name, exact: true }).click();

const medicine = (name, strength, stripPrice, batch) => ({
  id: null, name, manufacturer: 'Getz', category: 'Tablets', barcode: null, sku: null, defaultUnit: 'Strip', minStock: batch.minStock ?? 0, reorderLevel: 0,
  supplierId: null, rack: null, maxDiscountPct: 100, trackExpiry: true, soldByWeight: false, trackSerial: false, warrantyMonths: 0,
  attributes: null, variantOf: null,
  units: [
    { name: 'Tablet', factor: 1, price: stripPrice / 10, wholesalePrice: 0, barcode: null },
    { name: 'Strip', factor: 10, price: stripPrice, wholesalePrice: 0, barcode: null },
  ],
  pharma: { generic: name + ' generic', strength, dosageForm: 'Tablet', allergyClass: null, rxRequired: false, controlledSchedule: null, coldChain: false },
  openingBatches: [{ batchNo: batch.no, qty: batch.qty, expDate: batch.exp, costPerBase: batch.cost }],
});

// The boxes of the given elements are inside the window and clear of one another.
async function assertLaidOut(page, named) {
  const { width, height } = page.viewportSize();
  const boxes = [];
  for (const [name, loc] of named) {
    await loc.scrollIntoViewIfNeeded();
    const b = await loc.boundingBox();
    assert.ok(b, `${name} is shown at ${width}×${height}`);
    assert.ok(b.x >= 0 && b.x + b.width <= width + 0.5, `${name} fits across at ${width}×${height}: ${JSON.stringify(b)}`);
    boxes.push([name, b]);
  }
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++)
      assert.ok(!overlaps(boxes[i][1], boxes[j][1]), `${boxes[i][0]} and ${boxes[j][0]} overlap at ${width}×${height}`);
  const wide = await page.locator('main').evaluate((el) => el.scrollWidth - el.clientWidth);
  assert.ok(wide <= 1, `nothing is cut off sideways at ${width}×${height} (${wide} px)`);
}

describe('Home and the Reports screen', () => {
  const run = serveWithBrowser();
  let context;
  let page;
  const call = (name, args = {}) => callIn(page, run.app.key, name, args);
  const ok = (name, args) => okIn(page, run.app.key, name, args);
  const bills = [];

  before(async () => {
    context = await run.browser.newContext({ viewport: { width: 1366, height: 820 } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(run.app.base).origin });
    page = await context.newPage();
    await page.goto(run.app.url);
    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    const r = await call('setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Shifa Pharmacy', branchName: 'Gulberg', address: null, phone: null, licenseNo: null, ownerName: 'Ayesha Khan', pin: '1234' },
    });
    assert.equal(r.status, 200, JSON.stringify(r.body));
    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'Start shift' });
    await dialog.waitFor();
    await dialog.getByLabel('Opening cash', { exact: true }).fill('1,000');
    await dialog.getByRole('button', { name: 'Start selling' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });

  test('a new shop opens on Home with the empty state and an all-clear bell', async () => {
    await page.getByRole('heading', { name: /^Good (morning|afternoon|evening), Ayesha$/ }).waitFor();
    await page.getByText('Add your products to start selling').waitFor();
    await page.locator('.home .page-head').getByText(/^\w+day, \d+ \w+ \d{4} · Gulberg$/).waitFor();
    const bell = page.getByRole('button', { name: 'Alerts, 0' });
    await bell.click();
    await page.getByText('All clear').waitFor();
    await page.getByText('Nothing needs attention right now.').waitFor();
    await page.keyboard.press('Escape');
  });

  test('bills and an expense through the channel show on Home with their alerts', async () => {
    const panadol = await ok('save_product_cmd', { input: medicine('Panadol', '500mg', 1800, { no: 'P1', qty: 200, exp: '2031-01-31', cost: 120, minStock: 500 }) });
    await ok('save_product_cmd', { input: medicine('Brufen', '400mg', 900, { no: 'B0', qty: 30, exp: '2024-01-31', cost: 60 }) });
    bills.push(await ok('complete_sale_cmd', { input: { lines: [{ productId: panadol, unitName: 'Strip', qty: 2 }], payments: [{ method: 'cash', amount: 3600, tendered: 4000 }], expectedTotal: 3600 } }));
    bills.push(await ok('complete_sale_cmd', { input: { lines: [{ productId: panadol, unitName: 'Tablet', qty: 5 }], payments: [{ method: 'card', amount: 900 }] } }));
    const today = await page.evaluate(() => { const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`; });
    await ok('save_expense', { input: { id: null, date: today, category: 'Electricity', description: null, amount: 25000, paidFrom: 'bank' } });
    const total = bills.reduce((a, b) => a + b.total, 0);
    assert.equal(total, 4500);

    // Writes made outside the interface show once the window is opened again.
    await page.reload();
    await page.getByRole('heading', { name: /^Good (morning|afternoon|evening), Ayesha$/ }).waitFor();
    const figures = page.getByRole('region', { name: 'Today' });
    await figures.getByText('Rs45', { exact: true }).waitFor();
    await figures.getByText('Average Rs 23').waitFor();
    // 1,000 opening cash and 36 taken in cash.
    await figures.getByText('Rs1,036', { exact: true }).waitFor();
    await figures.getByText('Expected · your shift').waitFor();
    await figures.getByText('Comparison appears after a few weeks of sales').waitFor();

    const attention = page.getByRole('region', { name: 'Needs attention' });
    await attention.getByText('1 expired batch still in stock').waitFor();
    await attention.getByText('Brufen · remove from the shelf').waitFor();
    await attention.getByText('1 item below minimum stock').waitFor();
    const titles = await attention.locator('.alert-title').allTextContents();
    assert.deepEqual(titles, ['1 expired batch still in stock', '1 item below minimum stock']);

    const chart = page.getByRole('img', { name: 'Sales through the day' });
    await chart.waitFor();
    assert.ok((await chart.locator('polyline.chart-today').getAttribute('points')).length > 0);
    await chart.getByText('Rs 45', { exact: true }).waitFor();

    const latest = page.getByRole('region', { name: 'Latest sales' });
    await latest.getByText(new RegExp(`${bills[1].invoiceNo} · 1 item`)).waitFor();
    const top = page.getByRole('region', { name: 'Selling most today' });
    await top.getByText('25 tablets').waitFor();
    const money = page.getByRole('region', { name: 'Money position' });
    await money.getByText('Rs 250', { exact: true }).waitFor();

    // The bell: two alerts, one of them danger, so the dot shows.
    const bell = page.getByRole('button', { name: 'Alerts, 2' });
    await bell.waitFor();
    assert.equal(await bell.locator('.bell-dot').count(), 1);
    await bell.click();
    await page.getByText('2 need attention').waitFor();
    await page.locator('.bell-item', { hasText: '1 expired batch still in stock' }).click();
    await page.getByRole('heading', { name: 'Expiry & batches' }).waitFor();
    // The sidebar's expiry pill counts the expired batch.
    assert.equal(await page.locator('.sidebar .nav-pill.pill-danger').textContent(), '1');
  });

  test('the sales report for 30 days totals the bills and copies its table for Excel', async () => {
    await nav(page, 'Reports');
    await page.getByRole('heading', { name: 'Reports', exact: true }).waitFor();
    const body = page.getByRole('region', { name: 'Sales', exact: true });
    await page.getByRole('radio', { name: '30 days' }).waitFor();
    assert.equal(await page.getByRole('radio', { name: '30 days' }).getAttribute('aria-checked'), 'true');
    const sales = body.locator('.home-figure', { hasText: 'Sales' }).first();
    await sales.getByText('Rs 45', { exact: true }).waitFor();
    await body.locator('.home-figure', { hasText: 'Bills' }).getByText('2', { exact: true }).waitFor();
    await body.getByRole('img', { name: 'Daily sales' }).waitFor();
    await body.getByText('By payment method').waitFor();
    await body.getByRole('cell', { name: 'Tablets' }).waitFor();

    await body.getByRole('button', { name: 'Copy for Excel' }).click();
    await page.getByText('Copied 1 row. Paste into Excel.').waitFor();
    const text = await page.evaluate(() => navigator.clipboard.readText());
    // Profit of the two bills: 4,500 sold at 25 tablets × 1.20 cost.
    assert.equal(text, 'Category\tSales\tProfit\tMargin\tShare\nTablets\tRs 45\tRs 15\t33%\t');

    // The same figure for today; another period is its own query.
    await page.getByRole('radio', { name: 'Today' }).click();
    await body.locator('.home-figure', { hasText: 'Net sales' }).getByText('Rs 45', { exact: true }).waitFor();
  });

  test('the expenses, valuation and payables reports', async () => {
    const menu = page.getByRole('navigation', { name: 'Report kinds' });
    await menu.getByRole('button', { name: 'Expenses', exact: true }).click();
    const exp = page.getByRole('region', { name: 'Expenses', exact: true });
    await exp.getByRole('cell', { name: 'Electricity' }).waitFor();
    await exp.locator('.home-figure').getByText('1 entry').waitFor();
    await exp.locator('.home-figure').getByText('Rs 250', { exact: true }).waitFor();

    await menu.getByRole('button', { name: 'Stock valuation' }).click();
    const val = page.getByRole('region', { name: 'Stock valuation' });
    await val.getByText('As of now').waitFor();
    // 175 tablets at 1.20 and 30 expired at 0.60.
    await val.getByRole('row', { name: /Tablets/ }).getByText('Rs 228', { exact: true }).waitFor();
    await val.locator('.home-figure', { hasText: 'Expired stock' }).getByText('Rs 18', { exact: true }).waitFor();
    assert.equal(await page.getByRole('radio', { name: '30 days' }).count(), 0, 'no period for a report of now');

    await menu.getByRole('button', { name: 'Supplier payables' }).click();
    await page.getByText('Nothing owed to suppliers.').waitFor();
    assert.deepEqual(await menu.locator('.settings-nav-heading').allTextContents(), ['Sales & profit', 'Stock', 'Money', 'Pharmacy']);
  });

  for (const [w, h] of SIZES) {
    test(`at ${w} × ${h} Home and Reports keep their parts on screen and apart`, async () => {
      await page.setViewportSize({ width: w, height: h });
      await nav(page, 'Home');
      await page.getByRole('region', { name: 'Today' }).getByText('Rs45', { exact: true }).waitFor();
      await assertLaidOut(page, [
        ['New sale', page.getByRole('button', { name: /New sale/ })],
        ['Sales today', page.locator('.home-figure').first()],
        ['Cash in drawer', page.locator('.home-figure').nth(3)],
      ]);
      await assertLaidOut(page, [
        ['chart', page.getByRole('img', { name: 'Sales through the day' })],
      ]);
      await assertLaidOut(page, [
        ['Reorder', page.getByRole('region', { name: 'Needs attention' }).getByRole('button', { name: 'Reorder' })],
        ['Latest sales', page.getByRole('region', { name: 'Latest sales' }).locator('.home-row').first()],
      ]);
      await shots(page, `home-${w}`, { fullPage: true });
      await nav(page, 'Reports');
      const body = page.getByRole('region', { name: 'Sales', exact: true });
      await body.getByText('Rs 45', { exact: true }).first().waitFor();
      await assertLaidOut(page, [
        ['menu entry', page.getByRole('navigation', { name: 'Report kinds' }).getByRole('button', { name: 'Sales', exact: true })],
        ['period', page.getByRole('radiogroup', { name: 'Period' })],
      ]);
      await assertLaidOut(page, [
        ['Copy for Excel', body.getByRole('button', { name: 'Copy for Excel' })],
      ]);
      await shots(page, `reports-${w}`, { fullPage: true });
      await page.setViewportSize({ width: 1366, height: 820 });
    });
  }
});

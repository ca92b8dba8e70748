// A supplier with 30-day terms is added, found through the search and edited;
// two products are ordered from it and the bill is received with a batch, an
// expiry, a bonus and a discount; the stock, the cost and the supplier's
// balance follow, and part of the bill is paid. Every write is read back
// through the screens that show the same rows, in serve mode.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { before, describe, test } from 'node:test';

import { assertToastsClear, dismissStartShift, overlaps, serveWithBrowser } from './support.mjs';

const SHOTS = process.env.TILLANE_SHOTS;
// The first order's number; the prefix follows the branch.
const PO = /PO-\S+-0001/;
const SIZES = [
  [1366, 820],
  [800, 600],
];

async function call(page, key, name, args = {}) {
  return page.evaluate(
    async ({ key, name, args }) => {
      const r = await fetch(`/ipc/${name}`, { method: 'POST', headers: { 'X-Tillane-Key': key }, body: JSON.stringify(args) });
      return { status: r.status, body: await r.json() };
    },
    { key, name, args },
  );
}

const medicine = (name, strength, generic, stripPrice) => ({
  id: null, name, manufacturer: 'Getz', category: null, barcode: null, sku: null, defaultUnit: 'Strip', minStock: 0, reorderLevel: 0,
  supplierId: null, rack: null, maxDiscountPct: 100, trackExpiry: true, soldByWeight: false, trackSerial: false, warrantyMonths: 0,
  attributes: null, variantOf: null,
  units: [
    { name: 'Tablet', factor: 1, price: stripPrice / 10, wholesalePrice: 0, barcode: null },
    { name: 'Strip', factor: 10, price: stripPrice, wholesalePrice: 0, barcode: null },
  ],
  pharma: { generic, strength, dosageForm: 'Tablet', allergyClass: null, rxRequired: false, controlledSchedule: null, coldChain: false },
  openingBatches: [],
});

const nav = (page, name) => page.locator('.sidebar').getByRole('button', { name, exact: true }).click();

async function shots(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of SIZES) {
    await page.setViewportSize({ width: w, height: h });
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: `${SHOTS}/${name}-${w}-${scheme}.png`, fullPage: false });
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize({ width: 1366, height: 820 });
}

// The named controls are drawn inside the window and none covers another.
async function assertLaidOut(page, controls) {
  const viewport = page.viewportSize();
  const boxes = [];
  for (const [name, loc] of controls) {
    await loc.scrollIntoViewIfNeeded();
    const b = await loc.boundingBox();
    assert.ok(b, `${name} is drawn`);
    assert.ok(b.x >= 0 && b.x + b.width <= viewport.width + 0.5, `${name} fits across at ${viewport.width}: ${JSON.stringify(b)}`);
    assert.ok(b.width > 8 && b.height > 8, `${name} is not squeezed: ${JSON.stringify(b)}`);
    boxes.push([name, b]);
  }
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++)
      assert.ok(!overlaps(boxes[i][1], boxes[j][1]), `${boxes[i][0]} and ${boxes[j][0]} overlap at ${viewport.width}`);
}

describe('suppliers, an order and its bill through the interface', () => {
  const run = serveWithBrowser();
  let page;
  const expiryYear = new Date().getFullYear() + 2;

  before(async () => {
    page = await run.browser.newPage({ viewport: { width: 1366, height: 820 } });
    await page.goto(run.app.url);
    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    const setup = await call(page, run.app.key, 'setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Shifa Pharmacy', branchName: 'Gulberg', address: null, phone: null, licenseNo: null, ownerName: 'Ayesha Khan', pin: '1234' },
    });
    assert.equal(setup.status, 200, JSON.stringify(setup.body));
    for (const p of [medicine('Amoxil', '250mg', 'Amoxicillin', 6000), medicine('Brufen', '400mg', 'Ibuprofen', 3000)]) {
      const r = await call(page, run.app.key, 'save_product_cmd', { input: p });
      assert.equal(r.status, 200, JSON.stringify(r.body));
    }
    await page.reload();
    await dismissStartShift(page);
    await page.getByRole('button', { name: 'Ayesha Khan' }).waitFor();
  });

  test('a supplier with 30-day terms is added and listed', async () => {
    await nav(page, 'Suppliers');
    await page.getByText('No suppliers yet').waitFor();
    await page.getByRole('button', { name: 'Add supplier' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add supplier' });
    await dialog.getByLabel('Name', { exact: true }).fill('Indus Pharma');
    await dialog.getByLabel('Phone', { exact: true }).fill('0300 1112223');
    await dialog.getByLabel('Payment terms (days)', { exact: true }).fill('3x0');
    assert.equal(await dialog.getByLabel('Payment terms (days)', { exact: true }).inputValue(), '30');
    await shots(page, 'supplier-editor');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Indus Pharma added.').waitFor();
    const row = page.locator('.sup-row', { hasText: 'Indus Pharma' });
    await row.waitFor();
    assert.match(await row.textContent(), /0300 1112223.*30 days.*Settled/);
    assert.equal(await page.locator('.fact', { has: page.locator('.fact-label', { hasText: /^Suppliers$/ }) }).locator('.fact-value').textContent(), '1');
  });

  test('it is found through the search and edited from there', async () => {
    await nav(page, 'Inventory');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('indus');
    await page.locator('.palette-item', { hasText: 'Indus Pharma' }).click();
    const drawer = page.getByRole('dialog', { name: 'Indus Pharma' });
    await drawer.getByText('30-day terms · 0300 1112223').waitFor();
    await drawer.getByRole('button', { name: 'Edit' }).click();
    const editor = page.getByRole('dialog', { name: 'Edit Indus Pharma' });
    assert.equal(await editor.getByLabel('Payment terms (days)', { exact: true }).inputValue(), '30');
    assert.equal(await editor.getByText('Opening balance you owe').count(), 0);
    await editor.getByLabel('Contact person / rep', { exact: true }).fill('Bilal');
    await editor.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Supplier saved.').waitFor();
    await drawer.locator('.kv').getByText('Bilal').waitFor();
    assert.match(await page.locator('.sup-row', { hasText: 'Indus Pharma' }).textContent(), /Bilal · 0300 1112223/);
    await shots(page, 'supplier-drawer');
    await page.keyboard.press('Escape');
  });

  test('two products are ordered and the order is listed as sent', async () => {
    await nav(page, 'Purchases');
    await page.getByText('No purchases yet').waitFor();
    await page.getByRole('button', { name: 'New order' }).click();
    await page.getByRole('heading', { name: 'New purchase order' }).waitFor();
    await page.getByLabel('Supplier', { exact: true }).selectOption({ label: 'Indus Pharma' });
    const picker = page.getByLabel('Add a product to order');
    for (const [name, qty, cost] of [['Amoxil 250mg', '10', '5'], ['Brufen 400mg', '4', '20']]) {
      await picker.fill(name.split(' ')[0].toLowerCase());
      await page.locator('.picker-item', { hasText: name }).click();
      await page.getByLabel(`Quantity of ${name}`).fill(qty);
      await page.getByLabel(`Expected cost of ${name}`).fill(cost);
    }
    await page.getByText('2 products · Rs 130').waitFor();
    await shots(page, 'order');
    await page.getByRole('button', { name: 'Mark as ordered' }).click();
    await page.getByText('Order marked as sent. Receive it when the stock arrives.').waitFor();
    const row = page.locator('.pur-table tbody tr', { hasText: PO });
    await row.waitFor();
    assert.match(await row.textContent(), /Indus Pharma.*Ordered.*Rs 130/);
    await page.getByRole('radio', { name: 'Received bills' }).click();
    await page.getByText('No purchases yet').waitFor();
    await page.getByRole('radio', { name: 'Open orders' }).click();
    await row.waitFor();
    await page.getByLabel('Search purchases').fill('indus');
    await row.waitFor();
  });

  test('the bill is received with a batch, an expiry, a bonus and a discount', async () => {
    await page.locator('.pur-table tbody tr', { hasText: PO }).getByRole('button', { name: 'Receive' }).click();
    await page.getByText(/Indus Pharma · PO-\S+-0001 · 2 items ordered/).waitFor();
    assert.equal(await page.getByLabel('Received of Amoxil 250mg').inputValue(), '10');
    await page.keyboard.press('Control+s');
    await page.getByText('Enter the supplier\'s invoice number.').first().waitFor();
    for (const [w, h] of SIZES) {
      await page.setViewportSize({ width: w, height: h });
      await assertToastsClear(page, [
        ['Add to stock', page.getByRole('button', { name: /^Add Rs .* to stock/ })],
        ['Cancel', page.getByRole('button', { name: 'Cancel', exact: true })],
      ]);
    }
    await page.setViewportSize({ width: 1366, height: 820 });
    await page.getByLabel('Supplier invoice no.').fill('INV-501');
    await page.getByLabel('Bonus of Amoxil 250mg').fill('2');
    await page.getByLabel('Batch of Amoxil 250mg').fill('am24');
    assert.equal(await page.getByLabel('Batch of Amoxil 250mg').inputValue(), 'AM24');
    await page.getByLabel('Expiry of Amoxil 250mg').fill(`${expiryYear}-06`);
    await page.getByLabel('Batch of Brufen 400mg').fill('BR9');
    await page.getByLabel('Expiry of Brufen 400mg').fill(`${expiryYear}-01`);
    await page.getByLabel('Supplier discount percent').fill('10');
    await page.getByText('Rs 0.375 a tablet').waitFor();
    await page.getByText('Ready to add to stock').waitFor();
    await shots(page, 'receive');
    await page.getByRole('button', { name: /^Add Rs 117 to stock/ }).click();
    await page.getByText('Stock received. New batches will sell in expiry order.').waitFor();
    await page.getByText('Stock received from Indus Pharma').waitFor();
    await page.getByText("2 products added to stock with their batches. Bill INV-501 for Rs 117 is in the supplier's balance, due in 30 days.").waitFor();
    await page.getByRole('button', { name: 'View bill' }).click();
    await page.getByText('Supplier invoice INV-501').waitFor();
    assert.match(await page.locator('.page header').textContent(), /16 units/);
    const bill = page.getByRole('row', { name: /Amoxil 250mg/ });
    assert.match(await bill.textContent(), /AM24.*10 strip.*2.*Rs 5.*Rs 50/);
    assert.match(await page.locator('.totals').textContent(), /Rs 130.*− Rs 13.*Rs 117/);
  });

  test('the stock and the average cost show on the product page', async () => {
    await page.getByRole('row', { name: /Amoxil 250mg/ }).click();
    await page.getByRole('heading', { name: /Amoxil 250mg/ }).waitFor();
    assert.equal(await page.locator('.fact', { hasText: 'Sellable stock' }).locator('.fact-value').textContent(), '12 strips');
    assert.match(await page.locator('.fact', { hasText: 'Next batch out' }).textContent(), /AM24/);
    assert.match(await page.getByRole('row', { name: /Strip/ }).first().textContent(), /Rs 3\.75/);
    await page.getByRole('tab', { name: /Purchases/ }).click();
    assert.match(await page.getByRole('row', { name: PO }).textContent(), /Indus Pharma/);
    await nav(page, 'Purchases');
    await page.getByRole('radio', { name: 'Received bills' }).click();
    assert.match(await page.locator('.pur-table tbody tr', { hasText: PO }).textContent(), /INV-501.*Received.*Rs 117/);
  });

  test('the supplier owes shows the bill, and part of it is paid', async () => {
    await nav(page, 'Suppliers');
    const row = page.locator('.sup-row', { hasText: 'Indus Pharma' });
    await row.getByText('Rs 117').waitFor();
    assert.match(await row.textContent(), /in 30 days/);
    assert.equal(await page.locator('.fact', { hasText: 'You owe' }).locator('.fact-value').textContent(), 'Rs 117');
    await row.click();
    const drawer = page.getByRole('dialog', { name: 'Indus Pharma' });
    const bill = drawer.locator('.ledger-table tr').first();
    await bill.getByText('Bill INV-501').waitFor();
    assert.match(await bill.textContent(), /Bill.*Rs 117.*Rs 117/);
    assert.match(await drawer.getByRole('row', { name: PO }).textContent(), /Received.*Rs 117/);
    await drawer.getByRole('button', { name: 'Record payment' }).click();
    const pay = page.getByRole('dialog', { name: 'Record payment' });
    assert.equal(await pay.getByLabel('Amount', { exact: true }).inputValue(), '117');
    await pay.getByLabel('Amount', { exact: true }).fill('50');
    await pay.getByRole('radio', { name: 'Cheque' }).click();
    await pay.getByLabel('Reference', { exact: true }).fill('CHQ 7781');
    await shots(page, 'supplier-payment');
    await pay.getByRole('button', { name: 'Save payment' }).click();
    await page.getByText('Payment of Rs 50 to Indus Pharma recorded. Balance Rs 67.').waitFor();
    const top = drawer.locator('.ledger-table tr').first();
    await top.getByText('Payment · cheque · CHQ 7781').waitFor();
    assert.match(await top.textContent(), /Payment.*− Rs 50.*Rs 67/);
    await row.getByText('Rs 67').waitFor();
    await page.keyboard.press('Escape');
  });

  for (const [w, h] of SIZES) {
    test(`the purchase screens keep their controls whole at ${w} × ${h}`, async () => {
      await page.setViewportSize({ width: w, height: h });
      await nav(page, 'Suppliers');
      await page.locator('.sup-row').first().waitFor();
      await assertLaidOut(page, [
        ['Add supplier', page.getByRole('button', { name: 'Add supplier' })],
        ['balance', page.locator('.sup-row').first().locator('td.num')],
      ]);
      await page.locator('.sup-row').first().click();
      const drawer = page.getByRole('dialog', { name: 'Indus Pharma' });
      await assertLaidOut(page, [
        ['Receive stock', drawer.getByRole('button', { name: 'Receive stock' })],
        ['Edit', drawer.getByRole('button', { name: 'Edit' })],
        ['Record payment', drawer.getByRole('button', { name: 'Record payment' })],
      ]);
      await drawer.getByRole('button', { name: 'Receive stock' }).click();
      await page.getByRole('heading', { name: 'Receive stock' }).waitFor();
      await page.getByLabel(/Add a product from the bill/).fill('brufen');
      await page.locator('.picker-item', { hasText: 'Brufen 400mg' }).click();
      await assertLaidOut(page, [
        ['Supplier', page.getByLabel('Supplier', { exact: true })],
        ['Invoice', page.getByLabel('Supplier invoice no.')],
        ['Received', page.getByLabel('Received of Brufen 400mg')],
        ['Cancel', page.getByRole('button', { name: 'Cancel', exact: true })],
        ['Add to stock', page.getByRole('button', { name: /^Add Rs .* to stock/ })],
      ]);
      await nav(page, 'Purchases');
      await page.locator('.pur-table tbody tr').first().waitFor();
      await assertLaidOut(page, [
        ['Receive stock', page.getByRole('button', { name: 'Receive stock' })],
        ['New order', page.getByRole('button', { name: 'New order' })],
        ['amount', page.locator('.pur-table tbody tr').first().locator('td.num')],
      ]);
      await page.setViewportSize({ width: 1366, height: 820 });
    });
  }
});

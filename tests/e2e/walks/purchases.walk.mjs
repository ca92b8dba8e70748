// A supplier with 30-day terms is added, found through the search and edited;
// two products are ordered from it and the bill is received with a batch, an
// expiry, a bonus and a discount; the stock, the cost and the supplier's
// balance follow, and part of the bill is paid. Every write is read back
// through the screens that show the same rows, in serve mode.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { assertToastsClear, call, dismissStartShift, overlaps, serveWithBrowser, shots } from './support.mjs';

// The first order's number; the prefix follows the branch.
const PO = /PO-\S+-0001/;
const SIZES = [
  [1366, 820],
  [800, 600],
];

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

// Rows written straight into the program's database, as the cloud sync would
// bring them from another branch's computer.
function sql(app, statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(app.dataDir, 'tillane.db'), statement], { encoding: 'utf8' }).trim();
}
const quote = (v) => (v === null ? 'NULL' : typeof v === 'number' ? String(v) : `'${String(v).replaceAll("'", "''")}'`);

// The name-based id a sending computer gives a transfer's line.
function lineId(transferId, index, count) {
  const ns = Buffer.from('6ba7b8129dad11d180b400c04fd430c8', 'hex');
  const h = createHash('sha1').update(Buffer.concat([ns, Buffer.from(`tillane-transfer-line|${transferId}|${index}|${count}`)])).digest();
  h[6] = (h[6] & 0x0f) | 0x50;
  h[8] = (h[8] & 0x3f) | 0x80;
  const x = h.subarray(0, 16).toString('hex');
  return `${x.slice(0, 8)}-${x.slice(8, 12)}-${x.slice(12, 16)}-${x.slice(16, 20)}-${x.slice(20)}`;
}

const nav = (page, name) => page.locator('.sidebar').getByRole('button', { name, exact: true }).click();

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
    await shots(page, 'supplier-editor', { sizes: true, schemes: true });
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
    await shots(page, 'supplier-drawer', { sizes: true, schemes: true });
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
    await shots(page, 'order', { sizes: true, schemes: true });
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
    await shots(page, 'receive', { sizes: true, schemes: true });
    await page.getByRole('button', { name: /^Add Rs 117 to stock/ }).click();
    await page.getByText('Stock received. New batches will sell in expiry order.').waitFor();
    await page.getByText('Stock received from Indus Pharma').waitFor();
    await page.getByText("2 products added to stock with their batches. Bill INV-501 for Rs 117 is in the supplier's balance, due in 30 days.").waitFor();
    await page.getByRole('button', { name: 'View bill' }).click();
    await page.getByText('Supplier invoice INV-501').waitFor();
    assert.match(await page.locator('.page header').textContent(), /16 units/);
    const bill = page.getByRole('row', { name: /Amoxil 250mg/ });
    assert.match(await bill.textContent(), /AM24.*10 strip.*2.*Rs 5.*Rs 50/);
    assert.match(await page.locator('.purchase-totals').textContent(), /Rs 130.*− Rs 13.*Rs 117/);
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
    await shots(page, 'supplier-payment', { sizes: true, schemes: true });
    await pay.getByRole('button', { name: 'Save payment' }).click();
    await page.getByText('Payment of Rs 50 to Indus Pharma recorded. Balance Rs 67.').waitFor();
    const top = drawer.locator('.ledger-table tr').first();
    await top.getByText('Payment · cheque · CHQ 7781').waitFor();
    assert.match(await top.textContent(), /Payment.*− Rs 50.*Rs 67/);
    await row.getByText('Rs 67').waitFor();
    await page.keyboard.press('Escape');
  });

  test('the reorder list picks up a product below its minimum and makes a draft order', async () => {
    await page.keyboard.press('Control+k');
    await page.keyboard.type('brufen');
    await page.locator('.palette-item', { hasText: 'Brufen 400mg' }).click();
    await page.getByRole('button', { name: 'Edit', exact: true }).click();
    await page.getByRole('heading', { name: 'Edit Brufen 400mg' }).waitFor();
    await page.getByLabel('Minimum stock (tablets)', { exact: true }).fill('100');
    await page.getByLabel('Usual supplier', { exact: true }).selectOption({ label: 'Indus Pharma' });
    await page.keyboard.press('Control+s');
    await page.getByRole('heading', { name: /Brufen 400mg/ }).first().waitFor();
    await nav(page, 'Purchases');
    await page.getByRole('button', { name: 'Reorder low stock' }).click();
    await page.getByRole('heading', { name: 'Reorder low stock' }).waitFor();
    const group = page.locator('.reorder-group', { hasText: 'Indus Pharma' });
    await group.waitFor();
    assert.match(await group.textContent(), /1 product · about Rs 18/);
    assert.match(await group.getByRole('row', { name: /Brufen 400mg/ }).textContent(), /40.*100/);
    assert.equal(await page.locator('.reorder-group', { hasText: 'Amoxil' }).count(), 0);
    const qty = page.getByLabel('Order quantity for Brufen 400mg');
    assert.equal(await qty.inputValue(), '1');
    await qty.fill('6');
    await group.getByText('about Rs 108').waitFor();
    await shots(page, 'reorder', { sizes: true, schemes: true });
    await page.getByRole('button', { name: 'Create 1 draft order' }).click();
    await page.getByText('1 draft order created. Review and mark them as ordered.').waitFor();
    const draft = page.locator('.pur-table tbody tr', { hasText: /PO-\S+-0002/ });
    await draft.waitFor();
    assert.match(await draft.textContent(), /Indus Pharma.*Draft.*Rs 108/);
    await draft.click();
    assert.equal(await page.getByLabel('Quantity of Brufen 400mg').inputValue(), '6');
    assert.equal(await page.getByLabel('Note', { exact: true }).inputValue(), 'Created from low stock suggestions');
  });

  test('stock is sent to another branch, cancelled, and a transfer from there is received', async () => {
    const here = sql(run.app, "SELECT value FROM settings WHERE key = 'branch.id'");
    const now = new Date().toISOString();
    sql(run.app, `INSERT INTO branches(id, name, address, phone, created_at, updated_at) VALUES ('dha-branch', 'DHA', NULL, NULL, ${quote(now)}, ${quote(now)})`);
    await nav(page, 'Inventory');
    await page.getByRole('button', { name: 'Transfers' }).click();
    await page.getByText('No transfers yet').waitFor();
    await page.getByRole('button', { name: 'New transfer' }).click();
    const dialog = page.getByRole('dialog', { name: 'New transfer' });
    await dialog.getByLabel('Note', { exact: true }).fill('  with Imran ');
    await dialog.getByLabel('Add an item by name, generic or barcode').fill('amox');
    await dialog.locator('.picker-item', { hasText: 'Amoxil 250mg' }).click();
    const batch = dialog.getByLabel('Batch', { exact: true });
    await dialog.getByRole('option', { name: /AM24 · 120 tablets/ }).waitFor({ state: 'attached' });
    await dialog.getByLabel('Qty (tablets)').fill('130');
    await dialog.getByText('Only 120').waitFor();
    await dialog.getByLabel('Qty (tablets)').fill('30');
    await shots(page, 'transfer-new', { sizes: true, schemes: true });
    assert.match(await batch.inputValue(), /.+/);
    await dialog.getByRole('button', { name: 'Send transfer' }).click();
    await page.getByText('Transfer sent. The stock has left this branch; the other branch confirms when it arrives.').waitFor();
    const out = page.getByRole('row', { name: /TR-\S+-0001/ });
    await out.waitFor();
    assert.match(await out.textContent(), /Gulberg → DHA.*1.*On the way.*Rs 11\.25/);
    const stock = async () => {
      await page.keyboard.press('Control+k');
      await page.keyboard.type('amoxil');
      await page.locator('.palette-item', { hasText: 'Amoxil 250mg' }).click();
      return page.locator('.fact', { hasText: 'Sellable stock' }).locator('.fact-value').textContent();
    };
    assert.equal(await stock(), '9 strips');
    await nav(page, 'Inventory');
    await page.getByRole('button', { name: 'Transfers' }).click();
    await out.click();
    const drawer = page.getByRole('dialog', { name: /Transfer TR-/ });
    await drawer.getByText(/Sent .* by Ayesha Khan · with Imran/).waitFor();
    await drawer.getByRole('button', { name: 'Cancel transfer' }).click();
    const ask = page.getByRole('dialog', { name: 'Cancel this transfer?' });
    await ask.getByRole('button', { name: 'Cancel transfer' }).click();
    await page.getByText('Transfer cancelled. The stock is back in this branch.').waitFor();
    await out.getByText('Cancelled').waitFor();
    assert.equal(await stock(), '12 strips');

    // A transfer from DHA whose lines have not arrived yet, then its lines.
    const ids = sql(run.app, "SELECT p.id || '|' || b.id FROM batches b JOIN products p ON p.id = b.product_id WHERE b.batch_no = 'AM24'").split('|');
    sql(run.app, `INSERT INTO transfers(id, number, from_branch_id, to_branch_id, status, note, value, created_by, created_at, updated_at)
      VALUES ('tr-from-dha', 'TR-D1-0001', 'dha-branch', ${quote(here)}, 'in_transit', NULL, 375, NULL, ${quote(now)}, ${quote(now)})`);
    await nav(page, 'Inventory');
    await page.getByRole('button', { name: 'Transfers' }).click();
    // The list is read again every 20 seconds, so the arrival shows without any action.
    await page.getByText('One transfer is on the way to this branch. Open it and press Received when the stock arrives.').waitFor({ timeout: 45_000 });
    const incoming = page.getByRole('row', { name: /TR-D1-0001/ });
    assert.match(await incoming.textContent(), /DHA → Gulberg.*0.*To receive/);
    await incoming.click();
    const inDrawer = page.getByRole('dialog', { name: 'Transfer TR-D1-0001' });
    await inDrawer.getByRole('button', { name: 'Received' }).click();
    await page.getByText("The items of this transfer haven't arrived on this computer yet. Try again in a minute.").waitFor();
    sql(run.app, `INSERT INTO transfer_lines(id, transfer_id, product_id, batch_id, qty_base, cost_per_base)
      VALUES (${quote(lineId('tr-from-dha', 0, 1))}, 'tr-from-dha', ${quote(ids[0])}, ${quote(ids[1])}, 10, 37.5)`);
    await inDrawer.getByRole('button', { name: 'Received' }).click();
    await page.getByText('Received. The stock is now in this branch.').waitFor();
    await incoming.getByText('Received').waitFor();
    assert.equal(await page.getByText(/on the way to this branch/).count(), 0);
    await incoming.click();
    await inDrawer.getByText(/received .* by Ayesha Khan/).waitFor();
    assert.match(await inDrawer.locator('.plain-list').textContent(), /Amoxil 250mg.*Batch AM24.*10 tablets/);
    await shots(page, 'transfer-drawer', { sizes: true, schemes: true });
    await page.keyboard.press('Escape');
    assert.equal(await stock(), '13 strips');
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
      // The bill's lines fit across, their remove buttons in sight without scrolling sideways.
      const across = await page.locator('.receive-table').evaluate((t) => [t.scrollWidth, t.parentElement.clientWidth]);
      assert.ok(across[0] <= across[1], `the bill's lines fit across at ${w}: ${across}`);
      // Enter walks the boxes a bill is typed into, skipping those hidden at this width.
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.id);
      await page.getByLabel('Supplier invoice no.').fill('INV-9');
      await page.getByLabel('Supplier invoice no.').press('Enter');
      assert.equal(await focused(), 'Received of Brufen 400mg');
      await page.keyboard.type('3');
      await page.keyboard.press('Enter');
      assert.equal(await focused(), w > 860 ? 'Bonus of Brufen 400mg' : 'Batch of Brufen 400mg');
      await nav(page, 'Inventory');
      await page.getByRole('button', { name: 'Transfers' }).click();
      await page.getByRole('row', { name: /TR-D1-0001/ }).waitFor();
      await assertLaidOut(page, [
        ['New transfer', page.getByRole('button', { name: 'New transfer' })],
        ['status', page.getByRole('row', { name: /TR-D1-0001/ }).locator('.badge')],
      ]);
      await nav(page, 'Purchases');
      await page.getByRole('button', { name: 'Reorder low stock' }).click();
      await page.getByLabel('Order quantity for Brufen 400mg').waitFor();
      await assertLaidOut(page, [
        ['Create', page.getByRole('button', { name: /^Create / })],
        ['quantity', page.getByLabel('Order quantity for Brufen 400mg')],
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

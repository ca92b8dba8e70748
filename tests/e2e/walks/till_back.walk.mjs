// The till's back-office side in serve mode: a shift is opened, a bill made
// through the channel is found in the history after a search and partly
// returned, a cash expense is recorded and edited, and the shift is closed
// with the expected cash on screen. Every write is read back through the
// channel and on screen; dialogs are checked at 1366 × 820 and 800 × 600.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { assertToastsClear, call as callIn, ok as okIn, overlaps, serveWithBrowser, setUpPharmacy, settled, shots } from './support.mjs';

const SIZES = [[1366, 820], [800, 600]];

const nav = (page, name) => page.locator('.sidebar').getByRole('button', { name, exact: true }).click();

// The open dialog fits the window at both sizes, and its footer buttons are
// on screen and do not overlap one another.
async function assertDialogFits(page, dialog) {
  await settled(page);
  for (const [w, h] of SIZES) {
    await page.setViewportSize({ width: w, height: h });
    await settled(page);
    const box = await dialog.boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= w + 1 && box.y + box.height <= h + 1, `dialog inside ${w}×${h}: ${JSON.stringify(box)}`);
    const buttons = dialog.locator('.modal-foot button');
    const n = await buttons.count();
    assert.ok(n > 0, 'the dialog has footer buttons');
    const boxes = [];
    for (let i = 0; i < n; i++) {
      const b = await buttons.nth(i).boundingBox();
      assert.ok(b && b.y + b.height <= h + 0.5 && b.x + b.width <= w + 0.5, `footer button ${i} on screen at ${w}×${h}`);
      boxes.push(b);
    }
    for (let i = 0; i < boxes.length; i++) for (let j = i + 1; j < boxes.length; j++) assert.ok(!overlaps(boxes[i], boxes[j]), `footer buttons ${i} and ${j} overlap at ${w}×${h}`);
  }
  await page.setViewportSize({ width: 1366, height: 820 });
}

describe('sales history, returns, expenses and shifts through the interface', () => {
  const run = serveWithBrowser();
  let page;
  const call = (name, args = {}) => callIn(page, run.app.key, name, args);
  const ok = (name, args) => okIn(page, run.app.key, name, args);
  let productId;
  let bill;
  let other;

  before(async () => {
    page = await run.browser.newPage({ viewport: { width: 1366, height: 820 } });
    await page.goto(run.app.url);
    await setUpPharmacy(page);
  });

  test('the start-shift dialog opens a shift with the counted cash', async () => {
    const dialog = page.getByRole('dialog', { name: 'Start shift' });
    await dialog.waitFor();
    await dialog.getByText('Enter 0 if the drawer is empty').waitFor();
    await assertDialogFits(page, dialog);
    await shots(page, 'start-shift', { sizes: true });
    await dialog.getByLabel('Opening cash', { exact: true }).fill('5,000');
    await dialog.getByRole('button', { name: 'Start selling' }).click();
    await dialog.waitFor({ state: 'hidden' });
    const shift = await ok('current_shift');
    assert.deepEqual([shift.openingCash, shift.bills, shift.expectedCash], [500000, 0, 500000]);
    assert.ok((await ok('current_session')).shiftId, 'the session carries the shift');
  });

  test('bills made through the channel are found in the history after a search', async () => {
    productId = await ok('save_product_cmd', {
      input: {
        name: 'Augmentin', strength: '625mg', generic: 'Co-amoxiclav', trackExpiry: false, defaultUnit: 'Strip',
        units: [{ name: 'Tablet', factor: 1, price: 250 }, { name: 'Strip', factor: 10, price: 2400 }],
        openingBatches: [{ batchNo: 'AG24', qty: 100, costPerBase: 180 }],
      },
    });
    bill = await ok('complete_sale_cmd', { input: { lines: [{ productId, unitName: 'Strip', qty: 2 }], payments: [{ method: 'cash', amount: 4800, tendered: 5000 }], expectedTotal: 4800 } });
    other = await ok('complete_sale_cmd', { input: { lines: [{ productId, unitName: 'Tablet', qty: 4 }], payments: [{ method: 'card', amount: 1000 }] } });
    assert.deepEqual([bill.total, bill.change, other.total], [4800, 200, 1000]);

    await nav(page, 'Sales history');
    await page.getByRole('heading', { name: 'Sales history' }).waitFor();
    await page.getByRole('cell', { name: other.invoiceNo }).waitFor();
    await page.getByText('2 bills · Rs 58').waitFor();
    await page.getByLabel('Search bills').fill(bill.invoiceNo.slice(-5));
    await page.getByText('1 bill · Rs 48').waitFor();
    assert.equal(await page.getByRole('cell', { name: other.invoiceNo }).count(), 0);
    const row = page.getByRole('row', { name: new RegExp(bill.invoiceNo) });
    assert.match(await row.textContent(), /Cash.*Ayesha Khan.*Rs 48/);
    await shots(page, 'history', { sizes: true });
    await row.click();
    const drawer = page.getByRole('dialog', { name: bill.invoiceNo });
    await drawer.waitFor();
    const receipt = drawer.getByRole('region', { name: 'Receipt' });
    await receipt.getByText('SHIFA PHARMACY').waitFor();
    assert.match(await receipt.textContent(), /2 Strip × 24 · B:AG24\s*48.*TOTAL Rs\s*48.*Cash\s*50.*Change\s*2/s);
    await assertDialogFits(page, drawer);
    await shots(page, 'bill-drawer', { sizes: true });
  });

  test('part of the bill is returned from its drawer and the history shows it', async () => {
    const drawer = page.getByRole('dialog', { name: bill.invoiceNo });
    await drawer.getByRole('button', { name: 'Return items' }).click();
    const dialog = page.getByRole('dialog', { name: 'Return items' });
    await dialog.getByText(`${bill.invoiceNo} ·`).first().waitFor();
    const qty = dialog.getByLabel('Return quantity for Augmentin');
    await qty.fill('25');
    // 25 typed, 20 sold: the refund is for all 20 tablets.
    await dialog.getByRole('button', { name: 'Refund Rs 48' }).waitFor();
    await qty.fill('5');
    await dialog.getByRole('button', { name: 'Refund Rs 12' }).waitFor();
    await assertDialogFits(page, dialog);
    await shots(page, 'return', { sizes: true });
    await dialog.getByRole('button', { name: 'Refund Rs 12' }).click();
    await page.getByText(/^Refund .*R0001: Rs 12 in cash\. Stock is back in its batches\.$/).waitFor();
    await dialog.waitFor({ state: 'hidden' });
    await drawer.getByText('Refunded Rs 12').waitFor();
    // The list behind the drawer: hidden from the accessibility tree while the drawer is open.
    await page.locator('.hist-table tr', { hasText: bill.invoiceNo }).getByText('Returned Rs 12').waitFor();
    // The list keeps the bill's total; the channel agrees on every read.
    await page.getByText('1 bill · Rs 48').waitFor();
    const back = await ok('get_sale', { id: bill.invoiceNo });
    assert.deepEqual([back.returnsTotal, back.lines[0].returnedBase, back.total], [1200, 5, 4800]);
    const listed = await ok('list_sales', { filter: { q: bill.invoiceNo } });
    assert.deepEqual(listed.rows.map((r) => [r.invoiceNo, r.returned]), [[bill.invoiceNo, 1200]]);
    const product = await ok('get_product', { id: productId });
    assert.equal(product.product?.sellable ?? product.sellable, 100 - 20 - 4 + 5);
    // A second return on the same bill starts from what is left.
    await drawer.getByRole('button', { name: 'Return items' }).click();
    await dialog.getByRole('button', { name: 'All 15' }).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await drawer.getByRole('button', { name: 'Close' }).click();
  });

  test('a cash expense is recorded, edited, and counted in the shift', async () => {
    await nav(page, 'Expenses');
    await page.getByRole('heading', { name: 'Expenses', exact: true }).waitFor();
    await page.getByText('No expenses this month').waitFor();
    await page.getByRole('button', { name: 'Add expense' }).first().click();
    const form = page.getByRole('dialog', { name: 'Add expense' });
    await form.getByRole('button', { name: 'Save expense' }).click();
    await page.getByText('Enter the amount.').waitFor();
    await form.getByLabel('Amount', { exact: true }).fill('300');
    await form.getByRole('button', { name: 'Cleaning' }).click();
    await form.getByRole('radio', { name: 'Cash drawer' }).click();
    await form.getByText('Taken out of the expected cash at shift close').waitFor();
    await shots(page, 'expense-form', { sizes: true });
    for (const [w, h] of SIZES) {
      await page.setViewportSize({ width: w, height: h });
      await assertToastsClear(page, [['Save expense', form.getByRole('button', { name: 'Save expense' })], ['Cancel', form.getByRole('button', { name: 'Cancel' })]]);
    }
    await page.setViewportSize({ width: 1366, height: 820 });
    await form.getByRole('button', { name: 'Save expense' }).click();
    await page.getByText('Expense of Rs 300 saved.').waitFor();
    const row = page.getByRole('row', { name: /Cleaning/ });
    await row.waitFor();
    assert.match(await row.textContent(), /Cleaning.*Cash drawer.*Ayesha Khan.*Rs 300/);
    const month = new Date().toISOString().slice(0, 7);
    let listed = await ok('list_expenses', { month: `${new Date().getFullYear()}-${String(new Date().getMonth() + 1).padStart(2, '0')}` });
    assert.deepEqual(listed.map((e) => [e.category, e.amount, e.paidFrom, e.description]), [['Cleaning', 30000, 'cash', null]]);
    // The second write on the same row: a description, read back on screen and through the channel.
    await row.click();
    const edit = page.getByRole('dialog', { name: 'Edit expense' });
    await edit.getByLabel('Description', { exact: true }).fill('Floor mop');
    await edit.getByRole('button', { name: 'Save expense' }).click();
    await page.getByRole('row', { name: /Floor mop/ }).waitFor();
    listed = await ok('list_expenses', { month: listed[0].date.slice(0, 7) });
    assert.deepEqual(listed.map((e) => [e.description, e.amount]), [['Floor mop', 30000]]);
    assert.ok(month.length === 7);
    await page.locator('.exp-total', { hasText: 'Rs 300' }).waitFor();
    await shots(page, 'expenses', { sizes: true });
  });

  test('the selling rules and the receipt settings are saved and read back', async () => {
    await nav(page, 'Settings');
    await page.getByRole('button', { name: 'Receipt & printer' }).click();
    const printer = page.getByLabel('Printer', { exact: true });
    await printer.waitFor();
    // No receipt printer on this computer: the list holds "Not set" only and the buttons wait for one.
    assert.deepEqual(await printer.locator('option').allTextContents(), ['Not set']);
    assert.equal(await page.getByRole('button', { name: 'Test print' }).isDisabled(), true);
    await page.getByText('Thermal receipt printers set up on this computer. Receipts are sent directly, without a print dialog.').waitFor();
    await page.getByRole('radio', { name: '58 mm' }).click();
    await page.getByLabel('Footer', { exact: true }).fill('Get well soon');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.getByText('Settings saved.').waitFor();
    await shots(page, 'settings-receipt', { sizes: true });
    await page.getByRole('button', { name: 'Selling rules' }).click();
    const limit = page.getByLabel('Cashier discount limit', { exact: true });
    await limit.fill('7.5%');
    assert.equal(await limit.inputValue(), '7.5');
    await page.getByRole('switch', { name: 'Auto print' }).click();
    for (const [w, h] of SIZES) {
      await page.setViewportSize({ width: w, height: h });
      const box = await page.getByRole('button', { name: 'Save changes' }).boundingBox();
      assert.ok(box && box.x + box.width <= w && box.y + box.height <= h, `Save changes is on screen at ${w}×${h}`);
    }
    await page.setViewportSize({ width: 1366, height: 820 });
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.getByText('Settings saved.').first().waitFor();
    await shots(page, 'settings-selling', { sizes: true });
    const stored = await ok('get_settings');
    assert.deepEqual(
      [stored['receipt.width'], stored['receipt.footer'], stored['pos.cashier_discount_limit'], stored['pos.auto_print']],
      ['58', 'Get well soon', '7.5', '1'],
    );
    // Back on the receipt section the saved values show.
    await page.getByRole('button', { name: 'Receipt & printer' }).click();
    assert.equal(await page.getByRole('radio', { name: '58 mm' }).getAttribute('aria-checked'), 'true');
    assert.equal(await page.getByLabel('Footer', { exact: true }).inputValue(), 'Get well soon');
  });

  test('a copy made from the backup section is listed there and by the back end', async () => {
    await page.getByRole('button', { name: 'Backup & restore' }).click();
    await page.getByText('No backups in this folder yet.').waitFor();
    await page.getByText('No backup yet').waitFor();
    await page.getByRole('button', { name: 'Back up now' }).click();
    await page.getByText(/^Backup saved and checked · \d+ KB$/).waitFor();
    await page.getByText('Last backup Just now').waitFor();
    const status = await ok('backup_status');
    assert.equal(status.files.length, 1);
    await page.getByRole('cell', { name: status.files[0].name }).waitFor();
    await shots(page, 'settings-backup', { sizes: true });
  });

  test('the end-shift dialog shows the expected cash and closes the shift', async () => {
    await page.getByRole('button', { name: 'Ayesha Khan' }).click();
    await page.getByRole('button', { name: /End shift & count cash/ }).click();
    const dialog = page.getByRole('dialog', { name: 'End shift' });
    await dialog.getByText(/^Ayesha Khan · opened \d{1,2}:\d\d [AP]M · 2 bills$/).waitFor();
    // 5,000 opening + 48 cash sale − 12 refund − 300 expense.
    const figures = await dialog.locator('dl').textContent();
    assert.match(figures, /Opening cashRs 5,000Cash salesRs 48Cash refunds− Rs 12Other cash in \/ out− Rs 300Expected in drawerRs 4,736Card, wallet & creditRs 10/);
    await dialog.getByLabel('Cash counted', { exact: true }).fill('4,730');
    await dialog.getByText('Short by Rs 6. Add a note if you know why. The difference is saved with the shift.').waitFor();
    await dialog.getByLabel('Note', { exact: true }).fill('change given twice');
    await assertDialogFits(page, dialog);
    await shots(page, 'end-shift', { sizes: true });
    await dialog.getByRole('button', { name: 'Close shift & lock' }).click();
    await page.getByText('Shift closed. Expected Rs 4,736, counted Rs 4,730.').waitFor();
    // Signed out: the sign-in screen shows and the channel has no session.
    await page.getByText('Owner · enter your PIN').or(page.getByRole('heading', { name: "Who's at the counter?" })).first().waitFor();
    assert.equal(await ok('current_session'), null);
    assert.equal(await ok('last_closing_cash'), 473000);
  });
});

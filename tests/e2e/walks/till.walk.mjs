// A day at the till from the keyboard, in serve mode: a shift is opened, items
// are scanned and searched, a quantity changed, a discount given, the bill paid
// in cash and its receipt shown; then a bill is held, another started, the first
// resumed and paid. The sell screen and the checkout are checked at 1366 × 820
// and 800 × 600.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { call, localDay, overlaps, serveWithBrowser, shots, signInNewCashier } from './support.mjs';

const STRIP = '8964000000011';

const medicine = (name, strength, generic, units, batch) => ({
  name,
  manufacturer: 'GSK',
  defaultUnit: units[units.length - 1].name,
  units,
  pharma: { generic, strength, dosageForm: 'Tablet', rxRequired: false, coldChain: false },
  openingBatches: [batch],
});

// Every box is inside the window and none of them overlaps another.
async function assertLaidOut(page, named) {
  const viewport = page.viewportSize();
  const boxes = [];
  for (const [name, locator] of named) {
    const b = await locator.boundingBox();
    assert.ok(b, `${name} is drawn at ${viewport.width}`);
    assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= viewport.width + 0.5 && b.y + b.height <= viewport.height + 0.5, `${name} ${JSON.stringify(b)} is inside ${viewport.width} × ${viewport.height}`);
    boxes.push([name, b]);
  }
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++)
      assert.ok(!overlaps(boxes[i][1], boxes[j][1]), `${boxes[i][0]} and ${boxes[j][0]} overlap at ${viewport.width}`);
}

describe('a day at the till', () => {
  const run = serveWithBrowser();
  let page;

  before(async () => {
    page = await run.browser.newPage({ viewport: { width: 1366, height: 820 } });
    await page.goto(run.app.url);
    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    const setup = await call(page, run.app.key, 'setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Shifa Pharmacy', branchName: 'Gulberg', address: 'Main Boulevard', phone: null, licenseNo: null, ownerName: 'Ayesha Khan', pin: '1234' },
    });
    assert.equal(setup.status, 200);
    const products = [
      medicine('Panadol', '500mg', 'Paracetamol', [
        { name: 'Tablet', factor: 1, price: 300 },
        { name: 'Strip', factor: 10, price: 3000, barcode: STRIP },
      ], { batchNo: 'PN1', expDate: localDay(200), qty: 500, costPerBase: 200 }),
      medicine('Brufen', '400mg', 'Ibuprofen', [
        { name: 'Tablet', factor: 1, price: 1000 },
        { name: 'Strip', factor: 10, price: 10000 },
      ], { batchNo: 'BR7', expDate: localDay(400), qty: 300, costPerBase: 600 }),
    ];
    for (const input of products) {
      const r = await call(page, run.app.key, 'save_product_cmd', { input });
      assert.equal(r.status, 200, JSON.stringify(r.body));
    }
    const customer = await call(page, run.app.key, 'save_customer', {
      input: { id: null, name: 'Bilal Ahmed', phone: '03001234567', allergies: null, tags: ['Regular'], creditAllowed: false, priceTier: 'retail', notes: null, openingBalance: null },
    });
    assert.equal(customer.status, 200, JSON.stringify(customer.body));
  });

  test('the shift is opened with the counted cash', async () => {
    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'Start shift' });
    await dialog.waitFor();
    await dialog.getByLabel('Opening cash').fill('5000');
    await dialog.getByRole('button', { name: 'Start selling' }).click();
    await dialog.waitFor({ state: 'detached' });
    const shift = await call(page, run.app.key, 'current_shift');
    assert.equal(shift.body.openingCash, 500000);
  });

  test('F1 opens the till with the search box focused', async () => {
    await page.keyboard.press('F1');
    await page.getByText('Ready for the next customer').waitFor();
    const search = page.getByLabel('Search product');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Search product');
    assert.equal(await search.getAttribute('placeholder'), 'Scan barcode or search brand, generic or salt');
  });

  test('a scan adds a strip and a search adds another line', async () => {
    await page.keyboard.type(STRIP);
    await page.keyboard.press('Enter');
    const rows = page.locator('.cart-row');
    await rows.first().waitFor();
    assert.match(await rows.first().textContent(), /Panadol 500mg.*PN1 · Exp/);
    assert.equal(await rows.first().getByLabel('Unit').inputValue(), 'Strip');

    await page.keyboard.type('bruf');
    const hit = page.locator('.sr-row', { hasText: 'Brufen 400mg' });
    await hit.waitFor();
    assert.match(await hit.textContent(), /30 strips.*Rs 100per strip/);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.cart-row').length === 2);
    assert.equal(await page.getByLabel('Search product').inputValue(), '');
  });

  test('+ raises the selected line and the totals follow', async () => {
    await page.keyboard.press('+');
    const brufen = page.locator('.cart-row').nth(1);
    await page.waitForFunction(() => document.querySelectorAll('.cart-row')[1]?.querySelector('input[aria-label="Quantity"]')?.value === '2');
    assert.match(await brufen.textContent(), /Rs 200/);
    const totals = page.locator('.totals');
    assert.match(await totals.textContent(), /2 lines · 3 units/);
    assert.match(await totals.textContent(), /TotalRs 230/);
  });

  test('the sell screen is laid out at both sizes', async () => {
    for (const size of [{ width: 800, height: 600 }, { width: 1366, height: 820 }]) {
      await page.setViewportSize(size);
      await assertLaidOut(page, [
        ['search', page.getByLabel('Search product')],
        ['cart', page.locator('.cart-area')],
        ['keys', page.locator('.keybar')],
        ['totals', page.locator('.totals')],
      ]);
      const pay = await page.getByRole('button', { name: /^Pay Rs/ }).boundingBox();
      const totals = await page.locator('.totals').boundingBox();
      assert.ok(pay.y + pay.height <= totals.y + totals.height, 'the pay button is inside the totals panel');
      // Every cart column fits in its box or the box scrolls; the remove buttons stay reachable.
      const remove = page.locator('.cart-row').first().getByRole('button', { name: 'Remove' });
      await remove.scrollIntoViewIfNeeded();
      const cart = await page.locator('.cart-area').boundingBox();
      const rb = await remove.boundingBox();
      assert.ok(rb.x >= cart.x && rb.x + rb.width <= cart.x + cart.width + 0.5, `remove button ${JSON.stringify(rb)} inside the cart ${JSON.stringify(cart)}`);
      await shots(page, 'sell');
    }
  });

  test('F6 gives a bill discount of 5 percent', async () => {
    await page.getByLabel('Search product').focus();
    await page.keyboard.press('F6');
    const dialog = page.getByRole('dialog', { name: 'Discount' });
    await dialog.waitFor();
    await page.keyboard.type('5');
    await dialog.getByText('Discount Rs 11.50 (5.0%). Within the 5% limit.').waitFor();
    await shots(page, 'discount');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Discount added.').waitFor();
    const totals = await page.locator('.totals').textContent();
    assert.match(totals, /Discount \(5%\)− Rs 11\.50/);
    assert.match(totals, /Rounding\+ Rs 0\.50/);
    assert.match(totals, /TotalRs 219/);
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Search product');
  });

  test('F5 takes cash, shows the change and the receipt', async () => {
    await page.keyboard.press('F5');
    const pay = page.getByRole('dialog', { name: 'Payment' });
    await pay.waitFor();
    for (const size of [{ width: 800, height: 600 }, { width: 1366, height: 820 }]) {
      await page.setViewportSize(size);
      await assertLaidOut(page, [
        ['methods', pay.getByRole('radiogroup', { name: 'Payment method' })],
        ['complete', pay.getByRole('button', { name: /^Complete sale/ })],
      ]);
      await shots(page, 'pay');
    }
    await page.keyboard.type('500');
    await pay.getByText('Rs 281').waitFor();
    await page.keyboard.press('Enter');
    const done = page.getByRole('dialog', { name: /^Sale complete · [A-Z0-9]+-\d{5}$/ });
    await done.waitFor();
    assert.match(await done.textContent(), /Change to returnRs 281/);
    const receipt = done.getByRole('region', { name: 'Receipt' });
    const text = await receipt.textContent();
    assert.match(text, /SHIFA PHARMACY/);
    assert.match(text, /Panadol 500mg1 Strip × 30 · B:PN130/);
    assert.match(text, /Brufen 400mg2 Strip × 100 · B:BR7200/);
    assert.match(text, /TOTAL Rs219Cash500Change281/);
    for (const size of [{ width: 800, height: 600 }, { width: 1366, height: 820 }]) {
      await page.setViewportSize(size);
      await assertLaidOut(page, [['next', done.getByRole('button', { name: /^Next customer/ })]]);
      await shots(page, 'done');
    }
    await page.keyboard.press('Enter');
    await done.waitFor({ state: 'detached' });
    await page.getByText('Ready for the next customer').waitFor();
  });

  test('the empty till with its quick picks is laid out at both sizes', async () => {
    await page.getByRole('heading', { name: 'Quick picks' }).waitFor();
    for (const size of [{ width: 800, height: 600 }, { width: 1366, height: 820 }]) {
      await page.setViewportSize(size);
      await assertLaidOut(page, [
        ['search', page.getByLabel('Search product')],
        ['cart', page.locator('.cart-area')],
        ['keys', page.locator('.keybar')],
        ['totals', page.locator('.totals')],
      ]);
      await shots(page, 'empty');
    }
    await page.getByLabel('Search product').focus();
  });

  test('a held bill comes back when resumed, and the bill in its place is held', async () => {
    await page.keyboard.type(STRIP);
    await page.keyboard.press('Enter');
    await page.locator('.cart-row').first().waitFor();
    await page.keyboard.press('F4');
    await page.getByText('Sale held. Resume it from the tabs above the search.').waitFor();
    await page.getByText('Ready for the next customer').waitFor();
    const tab = page.getByRole('tab', { name: /^Walk-in · / });
    await tab.waitFor();

    await page.keyboard.type('bruf');
    await page.locator('.sr-row', { hasText: 'Brufen 400mg' }).waitFor();
    await page.keyboard.press('Enter');
    await page.locator('.cart-row', { hasText: 'Brufen' }).waitFor();
    await tab.click();
    await page.getByText('Resumed sale for Walk-in.').waitFor();
    await page.locator('.cart-row', { hasText: 'Panadol' }).waitFor();
    assert.equal(await page.locator('.cart-row').count(), 1);
    // The Brufen bill took its place in the held list.
    await page.getByRole('tab', { name: /^Walk-in · / }).waitFor();
    const held = await call(page, run.app.key, 'list_held');
    assert.equal(held.body.length, 1);
    assert.equal(held.body[0].payload.lines[0].product.name, 'Brufen');
  });

  test('F3 attaches a customer to the bill', async () => {
    await page.keyboard.press('F3');
    const picker = page.getByRole('dialog').filter({ has: page.getByLabel('Search customers') });
    await picker.waitFor();
    await page.keyboard.type('Bilal');
    await picker.getByText('Bilal Ahmed').waitFor();
    await page.keyboard.press('Enter');
    await page.getByText('Bilal Ahmed attached to this sale.').waitFor();
    const card = page.getByRole('group', { name: 'Customer' });
    assert.match(await card.textContent(), /Bilal Ahmed03001234567Regular/);
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Search product');
  });

  test('the second bill is paid with the exact cash', async () => {
    await page.keyboard.press('Enter');
    const pay = page.getByRole('dialog', { name: 'Payment' });
    await pay.waitFor();
    await page.keyboard.press('Enter');
    const done = page.getByRole('dialog', { name: /^Sale complete/ });
    await done.waitFor();
    assert.match(await done.textContent(), /CashRs 30/);
    await page.keyboard.press('Enter');
    await page.getByText('Ready for the next customer').waitFor();
    const last = await call(page, run.app.key, 'last_sale');
    assert.equal(last.body.total, 3000);
    assert.equal(last.body.customerName, 'Bilal Ahmed');
    assert.deepEqual(last.body.payments.map((p) => [p.method, p.amount, p.tendered]), [['cash', 3000, 3000]]);
  });

  test("a cashier's line discount above the limit is approved with the owner's PIN", async () => {
    const start = await signInNewCashier(page, run.app.key);
    await start.getByLabel('Opening cash').fill('1000');
    await start.getByRole('button', { name: 'Start selling' }).click();
    await start.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Sana Malik' }).waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Search product');
    // The cashier may not change prices: the price is plain text.
    await page.keyboard.type(STRIP);
    await page.keyboard.press('Enter');
    await page.locator('.cart-row').first().waitFor();
    assert.equal(await page.getByTitle('Change price').count(), 0);

    await page.keyboard.press('F6');
    const dialog = page.getByRole('dialog', { name: 'Discount' });
    await dialog.getByRole('radio', { name: 'Selected line' }).click();
    await dialog.getByText('On Panadol 500mg').waitFor();
    const field = dialog.getByRole('textbox', { name: 'Discount' });
    await field.fill('10');
    await dialog.getByText("Discount Rs 3 (10.0%). Above your 5% limit. A manager's PIN will be asked at payment.").waitFor();
    await field.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.match(await page.locator('.cart-row').first().textContent(), /10%Rs 27/);

    await page.keyboard.press('F5');
    await page.getByRole('dialog', { name: 'Payment' }).waitFor();
    await page.keyboard.press('Enter');
    const approval = page.getByRole('dialog', { name: 'Approval needed' });
    await approval.getByText("A manager's PIN is needed to give more than 5% discount.").waitFor();
    // The first of those who may approve is chosen once the list arrives.
    const first = (await call(page, run.app.key, 'approvers', { permission: 'discount_over_limit' })).body[0][0];
    await page.waitForFunction((id) => document.querySelector('[role="dialog"] select')?.value === id, first);
    for (const d of '1234') await page.keyboard.press(d);
    await page.keyboard.press('Enter');
    const done = page.getByRole('dialog', { name: /^Sale complete/ });
    await done.waitFor();
    assert.match(await done.textContent(), /CashRs 27/);
    const last = await call(page, run.app.key, 'last_sale');
    assert.equal(last.body.total, 2700);
    assert.equal(last.body.userName, 'Sana Malik');
    await page.keyboard.press('Enter');
    await page.getByText('Ready for the next customer').waitFor();
  });
});

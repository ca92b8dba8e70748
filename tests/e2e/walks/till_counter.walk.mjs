// The counter's day-to-day in serve mode: a controlled medicine sold from the
// keyboard alone, the cart of a controlled line and a weighed line at
// 800 × 600, toasts that keep clear of what staff press, and a cashier who
// records the cash taken out of the drawer. Checked at 1366 × 820 and 800 × 600.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { SIZES, call, localDay, overlaps, serveWithBrowser, settled, shots, signInNewCashier } from './support.mjs';

const TRAMADOL = '8964000000202';

const product = (over) => ({
  id: null, manufacturer: 'Searle', category: null, barcode: null, sku: null, minStock: 0, reorderLevel: 0,
  supplierId: null, rack: null, maxDiscountPct: 100, trackExpiry: true, soldByWeight: false, trackSerial: false, warrantyMonths: 0,
  attributes: null, variantOf: null, pharma: null, openingBatches: [],
  ...over,
});

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el) return null;
    const label = el.id ? document.querySelector(`label[for="${el.id}"]`)?.textContent : null;
    return el.getAttribute('aria-label') || label || el.closest('label')?.textContent || el.textContent;
  });

// No toast on screen covers a control of the layer people work in: the
// highest open dialog or drawer, else the page. Measured in one pass.
async function assertToastsCoverNothing(page, what) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const found = await page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const layers = [...document.querySelectorAll('.modal, .drawer')];
    const layer = layers.find((l) => l.classList.contains('modal')) ?? layers[0] ?? document;
    const controls = [...layer.querySelectorAll('button, a[href], input, select, textarea, [role="tab"], [role="option"]')]
      .filter((e) => !e.closest('.toasts'))
      .map((e) => [e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30), box(e)])
      .filter(([, b]) => b.width > 0 && b.height > 0 && b.y < innerHeight && b.x < innerWidth);
    const toasts = [...document.querySelectorAll('.toast')].filter((t) => getComputedStyle(t).visibility !== 'hidden').map(box);
    return { controls, toasts, width: innerWidth, height: innerHeight };
  });
  assert.ok(found.toasts.length > 0, `${what}: a toast is shown`);
  for (const t of found.toasts) {
    assert.ok(t.y >= 0 && t.y + t.height <= found.height && t.x >= 0 && t.x + t.width <= found.width, `${what}: toast ${JSON.stringify(t)} is on screen`);
    for (const [name, b] of found.controls) assert.ok(!overlaps(t, b), `${what}: toast ${JSON.stringify(t)} covers ${name} ${JSON.stringify(b)}`);
  }
  for (let i = 0; i < found.toasts.length; i++)
    for (let j = i + 1; j < found.toasts.length; j++) assert.ok(!overlaps(found.toasts[i], found.toasts[j]), `${what}: toasts ${i} and ${j} overlap`);
  return found.toasts.length;
}

describe('the counter', () => {
  const run = serveWithBrowser();
  let page;

  before(async () => {
    page = await run.browser.newPage({ viewport: SIZES[0] });
    await page.goto(run.app.url);
    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    const setup = await call(page, run.app.key, 'setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Shifa Pharmacy', branchName: 'Gulberg', address: 'Main Boulevard', phone: null, licenseNo: null, ownerName: 'Ayesha Khan', pin: '1234' },
    });
    assert.equal(setup.status, 200);
    const products = [
      product({
        name: 'Tramadol', defaultUnit: 'Strip',
        units: [
          { name: 'Capsule', factor: 1, price: 1200, wholesalePrice: 0, barcode: null },
          { name: 'Strip', factor: 10, price: 12000, wholesalePrice: 0, barcode: TRAMADOL },
        ],
        pharma: { generic: 'Tramadol hydrochloride', strength: '50mg', dosageForm: 'Capsule', allergyClass: null, rxRequired: false, controlledSchedule: 'Schedule IV', coldChain: false },
        openingBatches: [{ batchNo: 'TR1', expDate: localDay(300), qty: 200, costPerBase: 800 }],
      }),
      product({
        name: 'Ajwain seeds', defaultUnit: 'kg', soldByWeight: true, trackExpiry: false,
        units: [
          { name: 'g', factor: 1, price: 48, wholesalePrice: 0, barcode: null },
          { name: 'kg', factor: 1000, price: 48000, wholesalePrice: 0, barcode: null },
        ],
        openingBatches: [{ batchNo: 'AJ1', expDate: null, qty: 5000, costPerBase: 30 }],
      }),
    ];
    for (const input of products) {
      const r = await call(page, run.app.key, 'save_product_cmd', { input });
      assert.equal(r.status, 200, JSON.stringify(r.body));
    }
    const customer = await call(page, run.app.key, 'save_customer', {
      input: { id: null, name: 'Bilal Ahmed', phone: '03001234567', allergies: null, tags: [], creditAllowed: false, priceTier: 'retail', notes: null, openingBalance: null },
    });
    assert.equal(customer.status, 200, JSON.stringify(customer.body));
    await page.reload();
    const start = page.getByRole('dialog', { name: 'Start shift' });
    await start.getByLabel('Opening cash').fill('5000');
    await start.getByRole('button', { name: 'Start selling' }).click();
    await start.waitFor({ state: 'detached' });
  });

  test("a cashier's controlled sale is done from the keyboard alone", async () => {
    const start = await signInNewCashier(page, run.app.key);
    await start.getByLabel('Opening cash').waitFor();
    await page.waitForFunction(() => document.activeElement?.id && document.querySelector(`label[for="${document.activeElement.id}"]`)?.textContent === 'Opening cash');
    await page.keyboard.type('2000');
    await page.keyboard.press('Enter');
    await start.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Sana Malik' }).waitFor();
    assert.equal((await call(page, run.app.key, 'current_shift')).body?.openingCash, 200000);

    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.keyboard.press('F1');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Search product');
      await page.keyboard.press('F3');
      const picker = page.getByRole('dialog').filter({ has: page.getByLabel('Search customers') });
      await picker.waitFor();
      await page.keyboard.type('Bilal');
      await picker.getByText('Bilal Ahmed').waitFor();
      await page.keyboard.press('Enter');
      await picker.waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Search product');
      await page.keyboard.type(TRAMADOL);
      await page.keyboard.press('Enter');
      await page.locator('.cart-row', { hasText: 'Tramadol 50mg' }).waitFor();

      await page.keyboard.press('F5');
      const check = page.getByRole('dialog', { name: 'Before payment' });
      await check.waitFor();
      await check.getByText('Tramadol 50mg × 1 strip. A pharmacist approves with their PIN').waitFor();
      // The first thing to fill has the focus: the paper prescription, then
      // Enter moves on to the pharmacist and the PIN.
      assert.equal(await focused(page), 'Paper prescription seen and returned to the customer');
      await page.keyboard.press('Space');
      await page.keyboard.press('Enter');
      assert.equal(await focused(page), 'Pharmacist');
      await page.waitForFunction(() => document.querySelector('[role="dialog"] select')?.value);
      await page.keyboard.press('Enter');
      assert.equal(await focused(page), 'Pharmacist PIN');
      await shots(page, 'controlled-check');
      await page.keyboard.type('1234');
      await page.keyboard.press('Enter');
      const pay = page.getByRole('dialog', { name: 'Payment' });
      await pay.waitFor();
      await page.waitForFunction(() => document.activeElement?.closest('[role="dialog"]')?.textContent.includes('Cash received'));
      await page.keyboard.press('Enter');
      const done = page.getByRole('dialog', { name: /^Sale complete/ });
      await done.waitFor();
      await page.keyboard.press('Enter');
      await done.waitFor({ state: 'detached' });
      const last = await call(page, run.app.key, 'last_sale');
      assert.equal(last.body.total, 12000);
      assert.equal(last.body.customerName, 'Bilal Ahmed');
      assert.equal(last.body.rxNote, 'Paper prescription seen');
      assert.equal(last.body.userName, 'Sana Malik');
    }
    await page.setViewportSize(SIZES[0]);
  });

  test('the cart at 800 × 600 shows the controlled line whole, and a weighed line in three decimals', async () => {
    await page.getByText('Ready for the next customer').waitFor();
    await page.keyboard.type(TRAMADOL);
    await page.keyboard.press('Enter');
    await page.locator('.cart-row').first().waitFor();
    await page.keyboard.type('ajwain');
    await page.locator('.sr-row', { hasText: 'Ajwain' }).waitFor();
    await page.keyboard.press('Enter');
    const weigh = page.getByRole('dialog', { name: /^Weigh/ });
    await weigh.waitFor();
    await page.keyboard.type('0.25');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.cart-row').length === 2);
    for (const size of [SIZES[1], SIZES[0]]) {
      await page.setViewportSize(size);
      await settled(page);
      const cart = await page.locator('.cart-area').boundingBox();
      const cells = await page.locator('.cart-row').evaluateAll((rows) =>
        rows.map((r) => {
          const total = r.querySelector('.c-total');
          const weight = r.querySelector('input[aria-label="Weight in kg"]');
          return {
            total: total.textContent,
            totalWhole: total.scrollWidth <= total.clientWidth,
            weight: weight ? [weight.value, weight.scrollWidth <= weight.clientWidth] : null,
          };
        }),
      );
      assert.deepEqual(cells, [
        { total: 'Rs 120', totalWhole: true, weight: null },
        { total: 'Rs 120', totalWhole: true, weight: ['0.250', true] },
      ], `at ${size.width}`);
      // Nothing to scroll sideways: the totals and remove buttons are in the cart's box as it stands.
      for (const what of ['.c-total', 'button[aria-label="Remove"]']) {
        for (const b of await page.locator(`.cart-row ${what}`).evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()))) {
          assert.ok(b.x >= cart.x && b.x + b.width <= cart.x + cart.width + 0.5, `${what} ${JSON.stringify(b)} inside the cart ${JSON.stringify(cart)} at ${size.width}`);
          assert.ok(b.y + b.height <= size.height, `${what} on screen at ${size.width}`);
        }
      }
      const sideways = await page.locator('.cart-area').evaluate((e) => e.scrollWidth - e.clientWidth);
      assert.ok(sideways <= 0, `the cart does not scroll sideways at ${size.width} (${sideways} px)`);
      await shots(page, 'cart-controlled');
    }
  });

  test('toasts keep clear of the till and its dialogs, and the next key dismisses them', async () => {
    await page.setViewportSize(SIZES[1]);
    // Three lines removed one after another: three toasts with Undo.
    for (let i = 0; i < 2; i++) await page.locator('.cart-row').first().getByRole('button', { name: 'Remove' }).click();
    await page.getByText('Ready for the next customer').waitFor();
    await page.keyboard.type(TRAMADOL);
    await page.keyboard.press('Enter');
    await page.locator('.cart-row').first().waitFor();
    await page.getByRole('button', { name: /^Pay Rs/ }).waitFor();
    await page.getByRole('button', { name: /^Hold/ }).click();
    await page.getByText('Sale held. Resume it from the tabs above the search.').waitFor();
    await page.getByRole('tab', { name: /^Bilal Ahmed · |^Walk-in · / }).first().click();
    await page.getByText(/^Resumed sale for/).waitFor();
    for (const size of SIZES) {
      await page.setViewportSize(size);
      assert.ok((await assertToastsCoverNothing(page, `till at ${size.width}`)) <= 3);
      await shots(page, 'toasts-till');
    }
    await page.keyboard.press('F2');
    await page.waitForFunction(() => document.querySelectorAll('.toast').length === 0);

    // Over a drawer: the cash expense form refused three times.
    await page.getByRole('button', { name: 'Sana Malik' }).click();
    await page.getByRole('button', { name: /^Add expense/ }).click();
    const form = page.getByRole('dialog', { name: 'Add expense' });
    await form.waitFor();
    await settled(page); // the drawer slides in
    for (let i = 0; i < 3; i++) await form.getByRole('button', { name: 'Save expense' }).click();
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await assertToastsCoverNothing(page, `expense form at ${size.width}`);
      await shots(page, 'toasts-drawer');
    }
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.toast').count(), 0, 'the Escape that closed the drawer dismissed the toasts');
  });

  test("a cashier records the cash taken out of the drawer, and the shift counts it", async () => {
    const before = (await call(page, run.app.key, 'current_shift')).body;
    const ways = [
      // The user menu at 1366 × 820.
      async () => {
        await page.getByRole('button', { name: 'Sana Malik' }).click();
        await page.getByRole('button', { name: /^Add expense/ }).click();
      },
      // The palette at 800 × 600.
      async () => {
        await page.keyboard.press('Control+K');
        await page.keyboard.type('Add expense');
        // Enter once the list has caught up with the text.
        await page.waitForFunction(() => document.querySelector('[role="option"][aria-selected="true"]')?.textContent.startsWith('Add expense'));
        await page.keyboard.press('Enter');
      },
    ];
    for (const [i, size] of SIZES.entries()) {
      await page.setViewportSize(size);
      await ways[i]();
      const form = page.getByRole('dialog', { name: 'Add expense' });
      await form.waitFor();
      assert.equal(await form.getByRole('radio', { name: 'Cash drawer' }).getAttribute('aria-checked'), 'true');
      await form.getByRole('radio', { name: 'Bank' }).click();
      assert.equal(await form.getByRole('radio', { name: 'Cash drawer' }).getAttribute('aria-checked'), 'true', 'a cashier pays from the drawer only');
      await form.getByLabel('Amount', { exact: true }).fill(i === 0 ? '450' : '120');
      await form.getByRole('button', { name: 'Supplies' }).click();
      await form.getByLabel('Description', { exact: true }).fill(i === 0 ? 'Tea and milk' : 'Printer paper');
      const save = await form.getByRole('button', { name: 'Save expense' }).boundingBox();
      assert.ok(save && save.y + save.height <= size.height && save.x + save.width <= size.width, `Save expense on screen at ${size.width}`);
      await shots(page, 'cash-expense');
      await form.getByRole('button', { name: 'Save expense' }).click();
      await page.getByText(`Expense of Rs ${i === 0 ? 450 : 120} saved.`).waitFor();
      await form.waitFor({ state: 'detached' });
    }
    const after = (await call(page, run.app.key, 'current_shift')).body;
    assert.equal(after.cashOther - before.cashOther, -57000);
    assert.equal(after.expectedCash - before.expectedCash, -57000);

    // The end-shift dialog shows the money out of the drawer.
    await page.setViewportSize(SIZES[0]);
    await page.getByRole('button', { name: 'Sana Malik' }).click();
    await page.getByRole('button', { name: /End shift/ }).click();
    const end = page.getByRole('dialog', { name: 'End shift' });
    await end.getByText('Other cash in / out').waitFor();
    assert.match(await end.textContent(), /Other cash in \/ out\u2212 Rs 570/);
    await end.getByRole('button', { name: 'Cancel' }).click();
  });
});

// The back office at a laptop's 1366 × 820 and at the window's smallest
// 800 × 600: every box of the prescription, product and receiving screens can
// be reached and typed into, the receiving screen opened from a supplier
// starts with that supplier, the frame's tabs, settings entries and sync
// badge keep their text, the focus comes back after a dialog, and hints,
// placeholders and the later-module cards are drawn at a readable contrast.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { SIZES, call, overlaps, serveWithBrowser } from './support.mjs';

const nav = (page, name) => page.locator('.sidebar').getByRole('button', { name, exact: true }).click();

const medicine = (name, strength, generic, stripPrice, costPerBase) => ({
  id: null, name, manufacturer: 'Getz', category: null, barcode: null, sku: null, defaultUnit: 'Strip', minStock: 0, reorderLevel: 0,
  supplierId: null, rack: null, maxDiscountPct: 100, trackExpiry: true, soldByWeight: false, trackSerial: false, warrantyMonths: 0,
  attributes: null, variantOf: null,
  units: [
    { name: 'Tablet', factor: 1, price: stripPrice / 10, wholesalePrice: 0, barcode: null },
    { name: 'Strip', factor: 10, price: stripPrice, wholesalePrice: 0, barcode: null },
  ],
  pharma: { generic, strength, dosageForm: 'Tablet', allergyClass: null, rxRequired: false, controlledSchedule: null, coldChain: false },
  openingBatches: [{ batchNo: 'AG1', mfgDate: null, expDate: `${new Date().getFullYear() + 2}-06-30`, qty: 500, costPerBase }],
});

// The contrast of an element's text (or its placeholder) against what is
// drawn behind it: the backgrounds of it and its ancestors composed, each
// layer faded by its opacity, as the browser paints one pixel of the text.
async function contrastOf(locator, pseudo = null) {
  return locator.evaluate((el, pseudo) => {
    const parse = (s) => {
      const m = /rgba?\(([^)]+)\)/.exec(s);
      if (!m) throw new Error(`unexpected colour ${s}`);
      const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
    };
    const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3]));
    const mix = (a, b, o) => [0, 1, 2].map((i) => a[i] * o + b[i] * (1 - o));
    const chain = [];
    for (let n = el; n; n = n.parentElement) chain.unshift(n);
    const text = parse(getComputedStyle(el, pseudo).color);
    const paint = (i, beneath, withText) => {
      const cs = getComputedStyle(chain[i]);
      let c = over(parse(cs.backgroundColor), beneath);
      c = i === chain.length - 1 ? (withText ? over(text, c) : c) : paint(i + 1, c, withText);
      return mix(c, beneath, Number(cs.opacity));
    };
    const lum = (c) => {
      const [r, g, b] = c.map((v) => {
        const x = v / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [hi, lo] = [lum(paint(0, [255, 255, 255], true)), lum(paint(0, [255, 255, 255], false))].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  }, pseudo);
}

async function assertReadable(name, locator, pseudo = null) {
  const n = await locator.count();
  assert.ok(n > 0, `${name} is drawn`);
  for (let i = 0; i < n; i++) {
    const ratio = await contrastOf(locator.nth(i), pseudo);
    assert.ok(ratio >= 4.5, `${name} #${i} is drawn at ${ratio.toFixed(2)}:1`);
  }
}

// The box lies inside the window and inside the visible part of `frame`.
async function assertInView(name, box, frame, viewport) {
  const b = await box.boundingBox();
  const f = await frame.boundingBox();
  assert.ok(b && f, `${name} is drawn`);
  assert.ok(b.x >= f.x - 0.5 && b.x + b.width <= f.x + f.width + 0.5, `${name} ${JSON.stringify(b)} lies inside ${JSON.stringify(f)}`);
  assert.ok(b.x >= 0 && b.x + b.width <= viewport.width, `${name} fits across the window at ${viewport.width}: ${JSON.stringify(b)}`);
}

const scrollsSideways = (loc) => loc.evaluate((el) => el.scrollWidth > el.clientWidth + 1);
const focusedText = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el === document.body || !el ? 'the page' : (el.getAttribute('aria-label') || el.textContent || el.tagName).trim();
});

describe('the back office at 1366 × 820 and 800 × 600', () => {
  const run = serveWithBrowser();
  let page;
  let supplierId;

  before(async () => {
    page = await run.browser.newPage({ viewport: SIZES[0] });
    await page.goto(run.app.url);
    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
  });

  test('the set-up wizard draws the "Coming later" cards readably, light and dark', async () => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const colorScheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme });
        const later = page.locator('.type-card', { hasText: 'Coming later' });
        assert.equal(await later.count(), 3);
        await assertReadable(`a later card's title (${colorScheme})`, later.locator('.type-title'));
        await assertReadable(`a later card's text (${colorScheme})`, later.locator('.type-desc'));
        await assertReadable(`the "Coming later" badge (${colorScheme})`, later.locator('.badge'));
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize(SIZES[0]);
  });

  test('the shop is set up; after "I\'m not at the counter" the focus is in the screen, not on the page', async () => {
    const setup = await call(page, run.app.key, 'setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Shifa Pharmacy', branchName: 'Gulberg', address: null, phone: null, licenseNo: null, ownerName: 'Ayesha Khan', pin: '1234' },
    });
    assert.equal(setup.status, 200, JSON.stringify(setup.body));
    const saved = await call(page, run.app.key, 'save_product_cmd', { input: medicine('Augmentin', '625mg', 'Co-amoxiclav', 24050, 1551.24) });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
    const sup = await call(page, run.app.key, 'save_supplier', {
      input: { id: null, name: 'Muller & Phipps', phone: null, contactPerson: null, address: null, termsDays: 30, notes: null, openingBalance: null },
    });
    assert.equal(sup.status, 200, JSON.stringify(sup.body));
    supplierId = sup.body;
    const other = await call(page, run.app.key, 'save_supplier', {
      input: { id: null, name: 'Al-Noor Distributors', phone: null, contactPerson: null, address: null, termsDays: 0, notes: null, openingBalance: null },
    });
    assert.equal(other.status, 200, JSON.stringify(other.body));

    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'Start shift' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: "I'm not at the counter" }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement !== document.body);
    assert.equal(await page.evaluate(() => !!document.activeElement?.closest('main')), true, `focus is on ${await focusedText(page)}`);
  });

  for (const size of SIZES) {
    const { width } = size;

    test(`at ${width}: a prescription's quantity, its hint and the remove button are in view`, async () => {
      await page.setViewportSize(size);
      await nav(page, 'Prescriptions');
      await page.getByRole('button', { name: 'New prescription' }).first().click();
      await page.getByRole('heading', { name: 'New prescription' }).waitFor();
      await page.getByPlaceholder('Add medicine by brand or generic').fill('augm');
      await page.locator('.picker-item', { hasText: 'Augmentin 625mg' }).click();
      const qty = page.getByLabel('Quantity of Augmentin 625mg', { exact: true });
      await page.getByLabel('Days of Augmentin 625mg', { exact: true }).fill('15');
      assert.equal(await qty.inputValue(), '30');
      const hint = page.getByText('30 tablets = 3 strips', { exact: true });
      const remove = page.getByRole('button', { name: 'Remove Augmentin 625mg' });
      const box = page.locator('.rx-lines').locator('..');
      assert.equal(await scrollsSideways(box), false, 'the medicines table needs no sideways scrolling');
      for (const [name, loc] of [['the quantity', qty], ['its hint', hint], ['the remove button', remove], ['the frequency', page.getByLabel('Frequency of Augmentin 625mg')]]) {
        await loc.scrollIntoViewIfNeeded();
        await assertInView(name, loc, box, size);
      }
      await qty.fill('25');
      assert.equal(await page.getByLabel('Days of Augmentin 625mg', { exact: true }).inputValue(), '15');
      await remove.click();
      await page.getByText('Search above to add each medicine on the slip.').waitFor();
    });

    test(`at ${width}: the product editor's pack barcode is reachable and saved`, async () => {
      await page.setViewportSize(size);
      const name = `Panadol ${width}`;
      await nav(page, 'Inventory');
      await page.getByRole('button', { name: 'Add product' }).first().click();
      await page.getByRole('heading', { name: 'Add product' }).waitFor();
      await page.getByLabel('Brand name', { exact: true }).fill(name);
      await page.getByLabel('Generic / salt', { exact: true }).fill('Paracetamol');
      const prices = page.getByLabel('Sale price', { exact: true });
      await prices.nth(0).fill('3');
      await prices.nth(1).fill('30');
      const packs = page.getByLabel('Pack barcode', { exact: true });
      assert.equal(await packs.count(), 2);
      const table = page.locator('.units-table').locator('..');
      assert.equal(await scrollsSideways(table), false, 'the units table needs no sideways scrolling');
      for (let i = 0; i < 2; i++) {
        await packs.nth(i).scrollIntoViewIfNeeded();
        await assertInView(`pack barcode ${i + 1}`, packs.nth(i), table, size);
      }
      await packs.nth(1).fill(` 8964000${width} `);
      await page.getByRole('button', { name: /^Save Ctrl S/ }).click();
      await page.getByText(`${name} added.`).waitFor();
      const list = await call(page, run.app.key, 'list_products', { filter: { q: name } });
      assert.equal(list.status, 200, JSON.stringify(list.body));
      assert.equal(list.body.rows.length, 1);
      const strip = list.body.rows[0].units.find((u) => u.name === 'Strip');
      assert.equal(strip.barcode, `8964000${width}`);
    });

    test(`at ${width}: "Receive stock" in a supplier's drawer starts a bill of that supplier whose bonus, mfg and sale price can be entered`, async () => {
      await page.setViewportSize(size);
      await nav(page, 'Suppliers');
      await page.locator('tbody tr', { hasText: 'Muller & Phipps' }).click();
      const drawer = page.getByRole('dialog', { name: 'Muller & Phipps' });
      await drawer.getByRole('button', { name: 'Receive stock' }).click();
      await page.getByRole('heading', { name: 'Receive stock' }).waitFor();
      assert.equal(await page.getByLabel('Supplier', { exact: true }).inputValue(), supplierId);
      await page.getByText('Supplier terms: 30 days').waitFor();
      // The supplier is chosen, so typing starts at the invoice number.
      const invoice = page.getByLabel('Supplier invoice no.', { exact: true });
      await page.waitForFunction((el) => el === document.activeElement, await invoice.elementHandle(), { timeout: 3000 }).catch(() => {});
      assert.equal(await invoice.evaluate((el) => el === document.activeElement), true, `focus is on ${await focusedText(page)}`);
      await page.keyboard.type(`MP-${width}`);
      await page.getByPlaceholder('Add a product from the bill: name, generic or scan its barcode').fill('augm');
      await page.locator('.picker-item', { hasText: 'Augmentin 625mg' }).click();
      const frame = page.locator('.receive-table').locator('..');
      assert.equal(await scrollsSideways(frame), false, 'the bill needs no sideways scrolling');
      const box = (what) => page.getByLabel(`${what} of Augmentin 625mg`, { exact: true });
      await box('Received').fill('10');
      await box('Batch').fill('ag9');
      await box('Expiry').fill(`${new Date().getFullYear() + 2}-09`);
      for (const what of ['Received', 'Bonus', 'Batch', 'Mfg', 'Expiry', 'Cost', 'Sale price']) {
        await box(what).scrollIntoViewIfNeeded();
        await assertInView(what, box(what), frame, size);
      }
      await box('Bonus').fill('2');
      await box('Mfg').fill(`${new Date().getFullYear()}-01`);
      await box('Sale price').fill(width === 800 ? '260' : '250');
      // Enter walks every box, the moved ones included, in the line's order.
      await box('Cost').focus();
      await page.keyboard.press('Enter');
      const after = await focusedText(page);
      assert.ok(/of Augmentin 625mg$/.test(after), `Enter from Cost goes on to a box of the line, not ${after}`);
      await page.getByRole('button', { name: /^Add Rs .* to stock/ }).click();
      await page.getByText('Stock received from Muller & Phipps').waitFor();

      const bills = await call(page, run.app.key, 'list_purchases', { status: 'all', q: `MP-${width}` });
      assert.equal(bills.status, 200, JSON.stringify(bills.body));
      assert.equal(bills.body.length, 1);
      assert.equal(bills.body[0].supplierId, supplierId);
      const bill = await call(page, run.app.key, 'get_purchase', { id: bills.body[0].id });
      assert.equal(bill.body.lines.length, 1);
      const line = bill.body.lines[0];
      assert.equal(line.bonusQty, 2);
      assert.equal(line.mfgDate, `${new Date().getFullYear()}-01-01`);
      assert.equal(line.salePrice, width === 800 ? 26000 : 25000);
    });

    test(`at ${width}: the inventory tabs, the settings entries and the sync badge keep their text`, async () => {
      await page.setViewportSize(size);
      await page.route('**/ipc/cloud_status', async (route) => {
        const r = await route.fetch();
        const j = await r.json();
        await route.fulfill({ response: r, json: { ...j, connected: true, email: 'ayesha@shifa.pk', pending: 119, lastError: null } });
      });
      await page.reload();
      const prompt = page.getByRole('dialog', { name: 'Start shift' });
      await prompt.waitFor();
      await prompt.getByRole('button', { name: "I'm not at the counter" }).click();

      const label = page.locator('.sync-label');
      await page.getByText('Syncing · 119 waiting').waitFor();
      assert.equal(await label.evaluate((el) => el.scrollWidth <= el.clientWidth), true, 'the badge is not cut');
      const badge = await page.locator('.sync-badge').boundingBox();
      const bell = await page.getByRole('button', { name: /^Alerts/ }).boundingBox();
      assert.ok(badge.x + badge.width <= bell.x, 'the badge keeps clear of the bell');

      await nav(page, 'Inventory');
      const tabs = page.locator('.inv-tabs [role=tab]');
      assert.equal(await tabs.count(), 6);
      const strip = await page.locator('.inv-tabs').boundingBox();
      for (let i = 0; i < 6; i++) {
        const t = tabs.nth(i);
        assert.equal(await t.evaluate((el) => el.scrollWidth <= el.clientWidth), true, `tab ${i} is whole`);
        const b = await t.boundingBox();
        assert.ok(b.x >= strip.x && b.x + b.width <= strip.x + strip.width + 0.5, `tab ${await t.textContent()} is inside the strip: ${JSON.stringify(b)}`);
      }
      await tabs.filter({ hasText: 'Controlled' }).click();
      assert.equal(await tabs.filter({ hasText: 'Controlled' }).getAttribute('aria-selected'), 'true');

      await nav(page, 'Settings');
      const entries = page.locator('.settings-nav .nav-entry');
      assert.ok((await entries.count()) >= 9);
      const boxes = [];
      for (let i = 0; i < (await entries.count()); i++) {
        const e = entries.nth(i);
        const b = await e.boundingBox();
        const icon = await e.locator('svg').first().boundingBox();
        assert.ok(icon.x - b.x >= 6, `the icon of ${await e.textContent()} has room at the entry's start`);
        boxes.push([await e.textContent(), b]);
      }
      for (let i = 0; i < boxes.length; i++)
        for (let j = i + 1; j < boxes.length; j++) assert.ok(!overlaps(boxes[i][1], boxes[j][1]), `${boxes[i][0]} and ${boxes[j][0]} overlap`);
      await page.unroute('**/ipc/cloud_status');
    });
  }

  test('the focus goes back to the button after Add supplier, Add staff and the import dialog close with Escape', async () => {
    await page.setViewportSize(SIZES[0]);
    const cases = [
      ['Suppliers', 'Add supplier', 'Add supplier'],
      ['Team & access', 'Add staff', 'Add staff'],
      ['Inventory', 'Import', 'Import products'],
    ];
    for (const [screen, button, title] of cases) {
      await nav(page, screen);
      const opener = page.getByRole('button', { name: button, exact: true }).first();
      await opener.click();
      const dialog = page.getByRole('dialog', { name: title });
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement !== document.body);
      assert.equal(await opener.evaluate((el) => el === document.activeElement), true, `after ${title} the focus is on ${await focusedText(page)}`);
    }
  });

  test('placeholders in the dark theme and key hints in primary buttons are readable', async () => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const colorScheme of ['dark', 'light']) {
        await page.emulateMedia({ colorScheme });
        await nav(page, 'Inventory');
        await assertReadable(`the inventory search placeholder (${colorScheme})`, page.getByPlaceholder('Brand, generic, barcode, SKU'), '::placeholder');
        await page.getByRole('button', { name: 'Receive stock' }).first().click();
        await assertReadable(`the product picker placeholder (${colorScheme})`, page.getByPlaceholder(/Add a product from the bill/), '::placeholder');
        await assertReadable(`the key hint of the primary button (${colorScheme})`, page.locator('.btn-primary .kbd'));
        await page.locator('.sidebar .sell-btn').click();
        const search = page.locator('main input[placeholder]').first();
        await search.waitFor();
        await assertReadable(`the till search placeholder (${colorScheme})`, search, '::placeholder');
        await assertReadable(`the Sell button's key hint (${colorScheme})`, page.locator('.sell-btn .kbd'));
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize(SIZES[0]);
  });

  test('the labels dialog gives the price on the label a 200 px select', async () => {
    await nav(page, 'Inventory');
    await page.getByRole('button', { name: 'Labels' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByPlaceholder('Add a product by name, generic or barcode').fill('augm');
    await page.locator('.picker-item', { hasText: 'Augmentin 625mg' }).click();
    const select = dialog.getByLabel('Price on label for Augmentin 625mg');
    const b = await select.boundingBox();
    assert.ok(Math.abs(b.width - 200) <= 1, `the select is ${b.width} px wide`);
    // The strip's price is the one the last bill set (Rs 260, at 800 × 600).
    assert.equal(await select.evaluate((el) => el.selectedOptions[0].textContent), 'Rs 260 per strip');
    await page.keyboard.press('Escape');
  });

  test('"Open owner portal" shows only when a portal address is set', async () => {
    for (const [portalUrl, shown] of [['', false], ['https://portal.example.pk', true]]) {
      await page.route('**/ipc/cloud_status', async (route) => {
        const r = await route.fetch();
        const j = await r.json();
        await route.fulfill({ response: r, json: { ...j, connected: true, email: 'ayesha@shifa.pk', pending: 0, lastError: null, portalUrl } });
      });
      await page.reload();
      const prompt = page.getByRole('dialog', { name: 'Start shift' });
      await prompt.waitFor();
      await prompt.getByRole('button', { name: "I'm not at the counter" }).click();
      await nav(page, 'Settings');
      await page.locator('.settings-nav').getByRole('button', { name: 'Sync & cloud' }).click();
      await page.getByRole('button', { name: 'Sync now' }).waitFor();
      assert.equal(await page.getByRole('button', { name: 'Open owner portal' }).count(), shown ? 1 : 0, `with "${portalUrl}"`);
      await page.unroute('**/ipc/cloud_status');
    }
  });
});

// A medicine with two units, opening stock and a pack barcode: added, found by
// name and by the pack barcode, adjusted down, edited after a search, and seen
// on the product page and the expiry list, through the interface in serve mode.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { assertToastsClear, dismissStartShift, localDay, serveWithBrowser, setUpPharmacy, shots } from './support.mjs';

const PACK = '8961234567890';

const nav = (page, name) => page.locator('.sidebar').getByRole('button', { name, exact: true }).click();

describe('catalogue and stock through the interface', () => {
  const run = serveWithBrowser();
  let page;
  const expiry = localDay(20);

  before(async () => {
    page = await run.browser.newPage({ viewport: { width: 1366, height: 820 } });
    await page.goto(run.app.url);
    await setUpPharmacy(page);
    await dismissStartShift(page);
    await page.getByRole('button', { name: 'Ayesha Khan' }).waitFor();
  });

  test('an empty shop shows the empty inventory', async () => {
    await nav(page, 'Inventory');
    await page.getByText('No products yet').waitFor();
    await shots(page, 'inventory-empty', { sizes: true, schemes: true });
  });

  test('a medicine is added with two units, opening stock and a pack barcode', async () => {
    await page.getByRole('button', { name: 'Add product' }).first().click();
    await page.getByRole('heading', { name: 'Add product' }).waitFor();
    await page.keyboard.press('Control+s');
    await page.getByText('Still needed: name, generic, a sale price.').first().waitFor();
    // The refusal's toast keeps clear of the save bar at both window sizes.
    for (const [w, h] of [[800, 600], [1366, 820]]) {
      await page.setViewportSize({ width: w, height: h });
      await assertToastsClear(page, [
        ['Save', page.getByRole('button', { name: /^Save Ctrl S/ })],
        ['Cancel', page.getByRole('button', { name: 'Cancel', exact: true })],
      ]);
    }
    await page.getByLabel('Brand name', { exact: true }).fill('Augmentin');
    await page.getByLabel('Strength', { exact: true }).fill('625mg');
    await page.getByLabel('Generic / salt', { exact: true }).fill('Co-amoxiclav');
    const prices = page.getByLabel('Sale price', { exact: true });
    await prices.nth(0).fill('25');
    await prices.nth(1).fill('240');
    await page.getByLabel('Pack barcode', { exact: true }).nth(1).fill(PACK);
    await page.getByLabel('Batch number', { exact: true }).fill('ag24');
    await page.getByLabel('Expiry', { exact: true }).fill(expiry);
    await page.getByLabel('Quantity', { exact: true }).fill('100');
    await page.getByLabel('Cost', { exact: true }).fill('200');
    await page.getByText('Ready to save · sells at Rs 240 per strip').waitFor();
    await shots(page, 'editor', { sizes: true, schemes: true });
    await page.getByRole('button', { name: /^Save Ctrl S/ }).click();
    await page.getByText('Augmentin added.').waitFor();
    await page.getByRole('heading', { name: /Augmentin 625mg/ }).waitFor();
    const sellable = page.locator('.fact', { hasText: 'Sellable stock' });
    assert.equal(await sellable.locator('.fact-value').textContent(), '10 strips');
    assert.match(await page.locator('.fact', { hasText: 'Next batch out' }).textContent(), /AG24/);
  });

  test('it is found by name in the inventory and by the pack barcode in the search', async () => {
    await nav(page, 'Inventory');
    await page.getByLabel('Search products', { exact: true }).fill('augm');
    const row = page.locator('.inv-row', { hasText: 'Augmentin 625mg' });
    await row.waitFor();
    assert.match(await row.textContent(), /10 strips/);
    await shots(page, 'inventory', { sizes: true, schemes: true });
    await page.keyboard.press('Control+k');
    await page.keyboard.type(PACK);
    await page.locator('.palette-item', { hasText: 'Augmentin 625mg' }).click();
    await page.getByRole('heading', { name: /Augmentin 625mg/ }).waitFor();
  });

  test('a damaged strip comes off and shows in the history and the adjustments', async () => {
    await page.getByRole('button', { name: 'Adjust stock' }).click();
    const dialog = page.getByRole('dialog', { name: 'Adjust stock' });
    await dialog.getByText('Augmentin 625mg · counted in tablets').waitFor();
    assert.equal(await dialog.getByRole('radio', { name: 'Damaged' }).getAttribute('aria-checked'), 'true');
    await dialog.getByLabel('Quantity to remove', { exact: true }).fill('5');
    await dialog.getByLabel('Note', { exact: true }).fill('crushed box');
    await shots(page, 'adjust', { sizes: true, schemes: true });
    await dialog.getByRole('button', { name: 'Save adjustment' }).click();
    await page.getByText('Removed 5 tablets from batch AG24. Recorded in the audit log.').waitFor();
    await page.locator('.fact', { hasText: 'Sellable stock' }).getByText('9 strips + 5').waitFor();
    await page.getByRole('tab', { name: 'Stock history' }).click();
    const moved = page.getByRole('row', { name: /Adjustment/ });
    await moved.waitFor();
    assert.match(await moved.textContent(), /Damaged · crushed box.*AG24.*−5/);
    assert.match(await page.getByRole('row', { name: /Opening stock/ }).textContent(), /\+100/);
    await shots(page, 'product-history', { sizes: true, schemes: true });
    await page.getByRole('tab', { name: 'Overview' }).click();
    await shots(page, 'product', { sizes: true, schemes: true });
    await nav(page, 'Inventory');
    await page.getByRole('button', { name: 'Stock adjustments' }).click();
    const adj = page.getByRole('row', { name: /Augmentin/ });
    await adj.waitFor();
    assert.match(await adj.textContent(), /−5 tablets/);
    await shots(page, 'adjustments', { sizes: true, schemes: true });
  });

  test('the batch is in the expiry list within 30 days', async () => {
    await nav(page, 'Expiry & batches');
    await page.getByRole('heading', { name: 'Expiry & batches' }).waitFor();
    const line = page.getByRole('row', { name: /Augmentin 625mg/ });
    await line.waitFor();
    assert.match(await line.textContent(), /AG24.*in 20 days.*95 tablets/);
    await shots(page, 'expiry', { sizes: true, schemes: true });
  });

  test('the product is edited after a search and the change is kept', async () => {
    await nav(page, 'Inventory');
    await page.getByLabel('Search products', { exact: true }).fill('Co-amox');
    await page.locator('.inv-row', { hasText: 'Augmentin 625mg' }).click();
    const drawer = page.getByRole('dialog');
    await drawer.getByText('AG24').waitFor();
    await shots(page, 'drawer', { sizes: true, schemes: true });
    await drawer.getByRole('button', { name: 'Edit' }).click();
    await page.getByRole('heading', { name: 'Edit Augmentin 625mg' }).waitFor();
    assert.equal(await page.getByLabel('Pack barcode', { exact: true }).nth(1).inputValue(), PACK);
    await page.getByLabel('Sale price', { exact: true }).nth(1).fill('250');
    await page.keyboard.press('Control+s');
    await page.getByText('Changes saved. Price changes are recorded in the audit log.').waitFor();
    await page.getByRole('heading', { name: /Augmentin 625mg/ }).waitFor();
    assert.match(await page.getByRole('row', { name: /Strip/ }).first().textContent(), /Rs 250/);
  });
});

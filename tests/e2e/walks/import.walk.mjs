// Products and customers brought in from files through the import dialog in
// serve mode: the file dialog's answer is given by the test (serve mode has
// no native dialogs), the rest is the real program.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { assertToastsClear, dismissStartShift, overlaps, serveWithBrowser, setUpPharmacy, shots } from './support.mjs';

// Workbooks that other programs wrote.
const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'fixtures', 'import');

const nav = (page, name) => page.locator('.sidebar').getByRole('button', { name, exact: true }).click();

// The native open dialog answers with `path`.
async function answerOpenDialog(page, path) {
  await page.unroute('**/shell/dialog/open').catch(() => {});
  await page.route('**/shell/dialog/open', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(path) }),
  );
}

// The dialog fits the window: its head and footer buttons are on screen and apart.
async function assertDialogFits(page, buttons) {
  const viewport = page.viewportSize();
  const dialog = await page.getByRole('dialog').boundingBox();
  assert.ok(dialog.x >= 0 && dialog.x + dialog.width <= viewport.width, `dialog within the width ${JSON.stringify(dialog)}`);
  const boxes = [];
  for (const b of buttons) {
    const box = await b.boundingBox();
    assert.ok(box, 'button drawn');
    assert.ok(box.y >= 0 && box.y + box.height <= viewport.height, `button on screen ${JSON.stringify(box)}`);
    assert.ok(box.x >= 0 && box.x + box.width <= viewport.width, `button on screen ${JSON.stringify(box)}`);
    for (const other of boxes) assert.ok(!overlaps(box, other), 'buttons apart');
    boxes.push(box);
  }
}

describe('import through the dialog', () => {
  const run = serveWithBrowser();
  const files = mkdtempSync(join(tmpdir(), 'tillane-import-'));
  let page;

  before(async () => {
    writeFileSync(
      join(files, 'stock.csv'),
      '\uFEFFItem Name;Strength;Pack;MRP;Stock;Expiry\n' +
        'Panadol;500mg;10;32;4;30/06/2027\n' +
        'Brufen;400mg;20;"1,250.50";0;\n' +
        'Calpol;;1;90;5;\n' +
        ';;;5;;\n',
    );
    writeFileSync(join(files, 'customers.csv'), 'Customer Name,Mobile No.,Udhaar\nAyesha Siddiqui,0300-1234567,1250\nShort Phone,12345,\n');
    page = await run.browser.newPage({ viewport: { width: 1366, height: 820 } });
    await page.goto(run.app.url);
    await setUpPharmacy(page);
    await dismissStartShift(page);
    await page.getByRole('button', { name: 'Ayesha Khan' }).waitFor();
  });
  after(() => rmSync(files, { recursive: true, force: true }));

  test('products come in from a CSV file and the list shows them', async () => {
    await nav(page, 'Inventory');
    await page.getByText('No products yet').waitFor();
    await answerOpenDialog(page, join(files, 'stock.csv'));
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await page.getByRole('heading', { name: 'Import products' }).waitFor();
    await shots(page, 'import-start', { sizes: true, schemes: true });
    await page.getByRole('button', { name: 'Choose file' }).click();
    await page.getByText('stock.csv · 4 rows').waitFor();
    const importRows = page.getByRole('button', { name: 'Import 4 rows' });
    for (const [w, h] of [[800, 600], [1366, 820]]) {
      await page.setViewportSize({ width: w, height: h });
      await assertDialogFits(page, [page.getByRole('button', { name: 'Get a template' }), page.getByRole('button', { name: 'Choose another file' }), importRows]);
    }
    await shots(page, 'import-preview', { sizes: true, schemes: true });
    // The proposal found name, strength, pack size, price, stock and expiry.
    assert.equal(await page.getByLabel('Sale price (per pack) *').inputValue(), '3');
    assert.equal(await page.getByLabel('Pack size (units in a pack)').inputValue(), '2');
    await importRows.click();
    await page.getByText('2 products added, 1 skipped (empty or already in Tillane).').waitFor();
    await page.getByText('1 row not imported.', { exact: false }).waitFor();
    const problem = page.getByRole('dialog').getByRole('row', { name: /Calpol/ });
    assert.match(await problem.textContent(), /^4CalpolHas stock but no expiry date/);
    await shots(page, 'import-result', { sizes: true, schemes: true });
    for (const [w, h] of [[800, 600], [1366, 820]]) {
      await page.setViewportSize({ width: w, height: h });
      await assertDialogFits(page, [page.getByRole('button', { name: 'Done' })]);
    }
    await page.getByRole('button', { name: 'Done' }).click();
    // The list refreshed without a reload; a search finds the imported row.
    await page.getByRole('row', { name: /Panadol/ }).waitFor();
    await page.getByLabel('Search products').fill('Brufen');
    await page.getByRole('row', { name: /Brufen/ }).waitFor();
    await page.getByRole('row', { name: /Panadol/ }).waitFor({ state: 'detached' });
  });

  test('a second import of the same file with the switch on updates prices only', async () => {
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await page.getByRole('button', { name: 'Choose file' }).click();
    await page.getByText('stock.csv · 4 rows').waitFor();
    await page.getByRole('switch').click();
    await page.getByRole('button', { name: 'Import 4 rows' }).click();
    await page.getByText('0 products added, 2 prices updated, 1 skipped (empty or already in Tillane).').waitFor();
    await page.getByRole('button', { name: 'Done' }).click();
  });

  test('an xlsb sheet that another program wrote maps all ten columns', async () => {
    copyFileSync(join(FIXTURES, 'products10.xlsb'), join(files, 'products10.xlsb'));
    await answerOpenDialog(page, join(files, 'products10.xlsb'));
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await page.getByRole('button', { name: 'Choose file' }).click();
    await page.getByText('products10.xlsb · 3 rows').waitFor();
    const proposal = [
      ['Product name', '0'], ['Generic / salt', '1'], ['Strength', '2'], ['Barcode', '3'],
      ['Pack size (units in a pack)', '4'], ['Sale price (per pack)', '5'], ['Stock now (packs)', '6'],
      ['Expiry', '7'], ['Prescription needed (yes/no)', '8'], ['Rack / shelf', '9'],
    ];
    // The select of each field, found by its own label (the options repeat the headers).
    const select = (label) =>
      page
        .locator('label.field')
        .filter({ has: page.locator('.field-label', { hasText: new RegExp(`^${label.replace(/[()/*]/g, '\\$&')}( \\*)?$`) }) })
        .locator('select');
    for (const [label, column] of proposal) assert.equal(await select(label).inputValue(), column, label);
    await page.getByRole('button', { name: 'Import 3 rows' }).click();
    await page.getByRole('button', { name: 'Done' }).click();
    await page.getByLabel('Search products').fill('Augmentin');
    await page.getByRole('row', { name: /Augmentin/ }).waitFor();
  });

  test('a file that cannot be read leaves the dialog as it was', async () => {
    await answerOpenDialog(page, join(files, 'missing.xlsx'));
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await page.getByRole('button', { name: 'Choose file' }).click();
    await page.locator('.toast', { hasText: 'File error:' }).waitFor();
    await page.getByRole('button', { name: 'Choose file' }).waitFor();
    for (const [w, h] of [[800, 600], [1366, 820]]) {
      await page.setViewportSize({ width: w, height: h });
      await assertToastsClear(page, [
        ['Choose file', page.getByRole('button', { name: 'Choose file' })],
        ['Get a template', page.getByRole('button', { name: 'Get a template' })],
      ]);
    }
    await page.keyboard.press('Escape');
  });

  test('customers come in with what they owe', async () => {
    await nav(page, 'Customers');
    await answerOpenDialog(page, join(files, 'customers.csv'));
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await page.getByRole('heading', { name: 'Import customers' }).waitFor();
    await page.getByRole('button', { name: 'Choose file' }).click();
    await page.getByText('customers.csv · 2 rows').waitFor();
    assert.equal(await page.getByRole('switch').count(), 0);
    await page.getByRole('button', { name: 'Import 2 rows' }).click();
    await page.getByText('1 customer added.').waitFor();
    await page.getByRole('dialog').getByText('The phone number looks too short.').waitFor();
    await page.getByRole('button', { name: 'Done' }).click();
    await page.getByText('Ayesha Siddiqui').first().waitFor();
  });
});

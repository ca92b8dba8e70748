// A credit customer with an allergy: added, found by phone, edited after the
// search, paid off in part; then a prescription with a new doctor and a photo
// of the slip, edited, dispensed and closed. Every write is read back through
// the list, the search and the detail that show it, at both window sizes.
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { before, describe, test } from 'node:test';

import { assertToastsClear, dismissStartShift, overlaps, serveWithBrowser, setUpPharmacy, shots } from './support.mjs';

const nav = (page, name) => page.locator('.sidebar').getByRole('button', { name, exact: true }).click();

// A small solid-colour PNG, built here so no binary file sits in the repository.
function crc32(buf) {
  let c = ~0;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function png(width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x3c)]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Nothing sticks out sideways and the named controls do not cover each other.
async function assertLayout(page, controls) {
  for (const [w, h] of [[1366, 820], [800, 600]]) {
    await page.setViewportSize({ width: w, height: h });
    const wide = await page.evaluate(() => {
      const main = document.querySelector('.main') ?? document.body;
      return [main.scrollWidth, main.clientWidth];
    });
    assert.ok(wide[0] <= wide[1] + 1, `nothing is cut off sideways at ${w}×${h}: ${wide}`);
    const boxes = [];
    for (const [name, loc] of controls) {
      const box = await loc.boundingBox();
      assert.ok(box, `${name} is drawn at ${w}×${h}`);
      assert.ok(box.x >= 0 && box.x + box.width <= w, `${name} is inside the window at ${w}×${h}`);
      for (const [other, ob] of boxes) assert.ok(!overlaps(box, ob), `${name} and ${other} overlap at ${w}×${h}`);
      boxes.push([name, box]);
    }
  }
  await page.setViewportSize({ width: 1366, height: 820 });
}

describe('customers and prescriptions through the interface', () => {
  const run = serveWithBrowser();
  let page;
  let rxNo;

  before(async () => {
    page = await run.browser.newPage({ viewport: { width: 1366, height: 820 } });
    await page.goto(run.app.url);
    await setUpPharmacy(page);
    await dismissStartShift(page);
    await page.getByRole('button', { name: 'Ayesha Khan' }).waitFor();

    // A medicine in stock for the prescription.
    await nav(page, 'Inventory');
    await page.getByRole('button', { name: 'Add product' }).first().click();
    await page.getByRole('heading', { name: 'Add product' }).waitFor();
    await page.getByLabel('Brand name', { exact: true }).fill('Augmentin');
    await page.getByLabel('Strength', { exact: true }).fill('625mg');
    await page.getByLabel('Generic / salt', { exact: true }).fill('Co-amoxiclav');
    const prices = page.getByLabel('Sale price', { exact: true });
    await prices.nth(0).fill('25');
    await prices.nth(1).fill('240');
    await page.getByLabel('Batch number', { exact: true }).fill('ag24');
    const d = new Date(Date.now() + 300 * 86_400_000);
    await page.getByLabel('Expiry', { exact: true }).fill(d.toISOString().slice(0, 10));
    await page.getByLabel('Quantity', { exact: true }).fill('100');
    await page.getByLabel('Cost', { exact: true }).fill('200');
    await page.getByRole('button', { name: /^Save Ctrl S/ }).click();
    await page.getByText('Augmentin added.').waitFor();
  });

  test('an empty shop shows no customers', async () => {
    await nav(page, 'Customers');
    await page.getByText('No customers yet').waitFor();
  });

  test('a credit customer with an allergy and an opening balance is added', async () => {
    await page.getByRole('button', { name: 'Add customer' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add customer' });
    await dialog.getByLabel('Full name', { exact: true }).fill('Sara Malik');
    await dialog.getByLabel('Mobile number', { exact: true }).fill('0300 1234567');
    await dialog.getByLabel('Allergies', { exact: true }).fill('Sulfa');
    await dialog.getByRole('switch', { name: 'Allow buying on account' }).click();
    await dialog.getByLabel('Already owes (opening balance)', { exact: true }).fill('500');
    await shots(page, 'customer-editor', { sizes: true });
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Sara Malik added.').waitFor();
    await page.getByRole('heading', { name: 'Sara Malik' }).waitFor();
    assert.equal(await page.locator('.fact', { hasText: 'Owes' }).locator('.fact-value').textContent(), 'Rs 500');
    await page.getByText('Allergy: Sulfa').waitFor();
    await page.getByText('Credit account').waitFor();
    await page.getByRole('tab', { name: /Account/ }).click();
    const opening = page.getByRole('row', { name: /Opening balance/ });
    assert.match(await opening.textContent(), /Rs 500.*Rs 500/);
  });

  test('it is found by its phone digits, edited after the search, and the edit reads back everywhere', async () => {
    await nav(page, 'Customers');
    await page.getByLabel('Search customers', { exact: true }).fill('0300 12');
    const row = page.locator('.cust-table tbody tr', { hasText: 'Sara Malik' });
    await row.waitFor();
    assert.match(await row.textContent(), /Allergy: Sulfa.*Rs 500/);
    await page.getByText('1 customer · Rs 500 owed on credit').waitFor();
    await shots(page, 'customers', { sizes: true });
    await assertLayout(page, [
      ['Add customer', page.getByRole('button', { name: 'Add customer' })],
      ['search', page.getByLabel('Search customers', { exact: true })],
    ]);
    await row.click();
    await page.getByRole('heading', { name: 'Sara Malik' }).waitFor();
    await page.getByRole('button', { name: 'Edit', exact: true }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Edit Sara Malik' });
    assert.equal(await dialog.getByLabel('Mobile number', { exact: true }).inputValue(), '0300 1234567');
    await dialog.getByText('Current balance Rs 500. Balances change only through sales, returns and payments.').waitFor();
    await dialog.getByRole('button', { name: 'Senior' }).click();
    await dialog.getByLabel('Notes', { exact: true }).fill('Son settles monthly');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Customer saved.').waitFor();
    await assertToastsClear(page, [['Edit', page.getByRole('button', { name: 'Edit', exact: true }).first()]]);
    await page.getByText('Son settles monthly').waitFor();
    await page.locator('.cust-badges').getByText('Senior').waitFor();

    // The list (with the search still typed) and the picker-style search both show the edit.
    await page.getByRole('button', { name: 'Customers', exact: true }).first().click();
    await page.getByLabel('Search customers', { exact: true }).fill('sara');
    await page.locator('.cust-table tbody tr', { hasText: 'Senior' }).waitFor();
    await page.keyboard.press('Control+k');
    await page.keyboard.type('0300');
    await page.locator('.palette-item', { hasText: 'Sara Malik' }).click();
    await page.getByRole('heading', { name: 'Sara Malik' }).waitFor();
  });

  test('a part payment moves the balance and the ledger', async () => {
    await page.getByRole('button', { name: 'Receive payment' }).click();
    const dialog = page.getByRole('dialog', { name: 'Receive payment' });
    await dialog.getByText('Sara Malik owes Rs 500').waitFor();
    const amount = dialog.getByLabel('Amount', { exact: true });
    assert.equal(await amount.inputValue(), '500');
    await amount.fill('200');
    await dialog.getByRole('radio', { name: 'Bank transfer' }).click();
    await dialog.getByLabel('Note', { exact: true }).fill('ref 88');
    await shots(page, 'payment', { sizes: true });
    await dialog.getByRole('button', { name: 'Save payment' }).click();
    await page.getByText('Rs 200 received from Sara Malik. Balance Rs 300.').waitFor();
    await page.locator('.fact', { hasText: 'Owes' }).getByText('Rs 300').waitFor();
    await page.getByRole('tab', { name: /Account/ }).click();
    const rows = page.locator('table tbody tr');
    await page.getByText('Payment received · bank transfer · ref 88').waitFor();
    assert.equal(await rows.count(), 2);
    assert.match(await rows.nth(0).textContent(), /Payment.*− Rs 200.*Rs 300/);
    assert.match(await rows.nth(1).textContent(), /Opening balance.*Rs 500.*Rs 500/);
    await shots(page, 'customer-account', { sizes: true });

    // A second payment right after the first, then the "Owes money" list.
    await page.getByRole('button', { name: 'Receive payment' }).click();
    const again = page.getByRole('dialog', { name: 'Receive payment' });
    assert.equal(await again.getByLabel('Amount', { exact: true }).inputValue(), '300');
    assert.equal(await again.getByRole('radio', { name: 'Bank transfer' }).getAttribute('aria-checked'), 'true');
    await again.getByLabel('Amount', { exact: true }).fill('50');
    await again.getByRole('radio', { name: 'Cash', exact: true }).click();
    await again.getByRole('button', { name: 'Save payment' }).click();
    await page.getByText('Rs 50 received from Sara Malik. Balance Rs 250.').waitFor();
    // The toast comes with the answer; the ledger follows when it is read again.
    await page.getByText('Payment received · cash').waitFor();
    assert.equal(await rows.count(), 3);
    assert.match(await rows.nth(0).textContent(), /Payment received · cash.*− Rs 50.*Rs 250/);
    await page.getByRole('button', { name: 'Customers', exact: true }).first().click();
    await page.getByRole('radio', { name: 'Owes money' }).click();
    assert.match(await page.locator('.cust-table tbody tr', { hasText: 'Sara Malik' }).textContent(), /Rs 250/);
  });

  test('a prescription is written for her with a new doctor and a photo of the slip', async () => {
    await page.locator('.cust-table tbody tr', { hasText: 'Sara Malik' }).click();
    await page.getByRole('button', { name: 'New prescription' }).click();
    await page.getByRole('heading', { name: 'New prescription' }).waitFor();
    await page.locator('.rx-patient', { hasText: 'Sara Malik' }).waitFor();
    await page.getByRole('button', { name: 'Add doctor' }).click();
    const doc = page.getByRole('dialog', { name: 'Add doctor' });
    await doc.getByLabel('Name', { exact: true }).fill('Dr. Imran Qureshi');
    await doc.getByLabel('Specialty', { exact: true }).fill('General Medicine');
    await doc.getByLabel('Clinic / hospital', { exact: true }).fill('City Clinic');
    await doc.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Dr. Imran Qureshi added.').waitFor();
    await page.getByText('City Clinic', { exact: true }).waitFor();
    await page.getByPlaceholder('Add medicine by brand or generic').fill('augm');
    await page.locator('.picker-item', { hasText: 'Augmentin 625mg' }).click();
    const qty = page.getByLabel('Quantity of Augmentin 625mg', { exact: true });
    assert.equal(await qty.inputValue(), '10');
    await page.getByText('10 tablets = 1 strip').waitFor();
    await page.getByLabel('Dose of Augmentin 625mg', { exact: true }).fill('');
    assert.equal(await qty.inputValue(), '0');
    assert.equal(await page.getByRole('button', { name: 'Save only' }).isDisabled(), true);
    await page.getByLabel('Dose of Augmentin 625mg', { exact: true }).fill('1');
    await page.getByLabel('Photo of the slip', { exact: true }).setInputFiles({ name: 'slip.png', mimeType: 'image/png', buffer: png(48, 32) });
    const photo = page.getByAltText('Prescription slip');
    await photo.waitFor();
    assert.match(await photo.getAttribute('src'), /^data:image\/jpeg;base64,/);
    await shots(page, 'rx-editor', { sizes: true });
    await assertLayout(page, [
      ['Save only', page.getByRole('button', { name: 'Save only' })],
      ['Save & dispense', page.getByRole('button', { name: 'Save & dispense' })],
    ]);
    await page.getByRole('button', { name: 'Save only' }).click();
    await page.getByText('Prescription saved.').waitFor();
    await page.getByRole('heading', { name: 'Prescriptions' }).waitFor();
    const row = page.locator('tbody tr', { hasText: 'Sara Malik' });
    const text = await row.textContent();
    rxNo = /RX-[A-Z0-9]+-0001/.exec(text)?.[0];
    assert.ok(rxNo, `the row shows the first prescription number: ${text}`);
    assert.match(text, /Sara Malik.*RX-.*Dr\. Imran Qureshi.*General Medicine.*Augmentin 625mg.*1\+0\+1 · 5 days.*Not dispensed.*Dispense/);
    await shots(page, 'rx-list', { sizes: true });
  });

  test('the prescription is edited and the change reads back in the editor, the list and the customer page', async () => {
    await page.getByLabel('Search prescriptions', { exact: true }).fill('imran');
    await page.locator('tbody tr', { hasText: rxNo }).click();
    await page.getByRole('heading', { name: `Prescription ${rxNo}` }).waitFor();
    await page.getByAltText('Prescription slip').waitFor();
    const days = page.getByLabel('Days of Augmentin 625mg', { exact: true });
    assert.equal(await days.inputValue(), '5');
    await days.fill('7');
    assert.equal(await page.getByLabel('Quantity of Augmentin 625mg', { exact: true }).inputValue(), '14');
    await page.getByLabel('Refills allowed', { exact: true }).selectOption('2');
    await page.getByRole('button', { name: 'Save only' }).click();
    await page.getByRole('heading', { name: 'Prescriptions' }).waitFor();
    await page.locator('tbody tr', { hasText: '1+0+1 · 7 days' }).waitFor();

    await page.locator('tbody tr', { hasText: rxNo }).click();
    await page.getByRole('heading', { name: `Prescription ${rxNo}` }).waitFor();
    assert.equal(await page.getByLabel('Quantity of Augmentin 625mg', { exact: true }).inputValue(), '14');
    assert.equal(await page.getByLabel('Refills allowed', { exact: true }).inputValue(), '2');
    await page.getByAltText('Prescription slip').waitFor();

    await nav(page, 'Customers');
    await page.locator('.cust-table tbody tr', { hasText: 'Sara Malik' }).click();
    await page.getByText(`${rxNo} · Dr. Imran Qureshi`).waitFor();
    await page.getByText('Augmentin 625mg 1+0+1').waitFor();
    await page.getByText('Son settles monthly').waitFor();
    await shots(page, 'customer-overview', { sizes: true });
    await assertLayout(page, [
      ['Edit', page.getByRole('button', { name: 'Edit', exact: true }).first()],
      ['New prescription', page.getByRole('button', { name: 'New prescription' })],
      ['Receive payment', page.getByRole('button', { name: 'Receive payment' })],
      ['Start sale', page.getByRole('button', { name: 'Start sale' })],
    ]);
    await page.getByRole('tab', { name: /Prescriptions/ }).click();
    assert.match(await page.locator('tbody tr', { hasText: rxNo }).textContent(), /7 days.*Not dispensed.*Dispense/);
    await shots(page, 'customer-rx', { sizes: true });
  });

  test('the patient picker finds a customer from the keyboard and adds one in a few seconds', async () => {
    await nav(page, 'Prescriptions');
    await page.getByRole('button', { name: 'New prescription' }).first().click();
    await page.getByRole('heading', { name: 'New prescription' }).waitFor();
    await page.getByRole('button', { name: 'Choose patient…' }).click();
    const picker = page.getByRole('dialog', { name: 'Customer' });
    await picker.getByText('Sara Malik').waitFor();
    await page.keyboard.type('sara');
    await page.keyboard.press('Enter');
    await page.locator('.rx-patient', { hasText: 'Sara Malik' }).waitFor();
    await page.getByText('Allergy: Sulfa').waitFor();

    await page.locator('.rx-patient').click();
    await page.keyboard.type('0321 5550001');
    await picker.getByText('No customer found').waitFor();
    await shots(page, 'picker', { sizes: true });
    await picker.getByRole('button', { name: 'New customer' }).click();
    const add = page.getByRole('dialog', { name: 'New customer' });
    assert.equal(await add.getByLabel('Mobile number', { exact: true }).inputValue(), '0321 5550001');
    await page.keyboard.type('Bilal Khan');
    await add.getByRole('button', { name: 'Save and attach' }).click();
    await page.locator('.rx-patient', { hasText: 'Bilal Khan' }).waitFor();
    assert.equal(await page.getByText('Allergy: Sulfa').count(), 0);

    // The new customer is in the list and in the picker's search straight away.
    await nav(page, 'Customers');
    assert.match(await page.locator('.cust-table tbody tr', { hasText: 'Bilal Khan' }).textContent(), /0321 5550001/);
    await page.getByText('2 customers · Rs 250 owed on credit').waitFor();
  });

  test('dispensing loads it for the till and says so', async () => {
    await nav(page, 'Prescriptions');
    await page.locator('tbody tr', { hasText: rxNo }).waitFor();
    await page.locator('tbody tr', { hasText: rxNo }).getByRole('button', { name: 'Dispense' }).click();
    await page.getByText(`${rxNo} loaded for Sara Malik. Check quantities, then press F5.`).waitFor();
  });

  test('the prescription is closed and leaves the active list', async () => {
    await nav(page, 'Prescriptions');
    await page.locator('tbody tr', { hasText: rxNo }).click();
    await page.getByRole('button', { name: 'Mark completed' }).click();
    await page.getByText('Prescription marked as completed.').waitFor();
    await page.getByText('No prescriptions here').waitFor();
    await page.getByRole('radio', { name: 'All' }).click();
    const row = page.locator('tbody tr', { hasText: rxNo });
    assert.match(await row.textContent(), /Completed/);
    assert.equal(await row.getByRole('button').count(), 0);
    await row.click();
    await page.getByRole('heading', { name: `Prescription ${rxNo}` }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Save only' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Mark completed' }).count(), 0);
    assert.equal(await page.getByLabel('Days of Augmentin 625mg', { exact: true }).isDisabled(), true);
    await page.getByAltText('Prescription slip').waitFor();
    await shots(page, 'rx-completed', { sizes: true });
  });
});

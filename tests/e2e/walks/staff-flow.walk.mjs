// First-time set-up, adding a cashier, locking, signing in as the cashier and
// the lock-out after five wrong PINs, through the interface in serve mode.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { dismissStartShift, serveWithBrowser } from './support.mjs';

async function typePin(page, pin) {
  for (const d of pin) await page.keyboard.press(d);
}

describe('staff and access through the interface', () => {
  const run = serveWithBrowser();
  let page;
  before(async () => {
    page = await run.browser.newPage({ viewport: { width: 1366, height: 820 } });
    await page.goto(run.app.url);
  });

  test('the key leaves the address bar at once', async () => {
    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    assert.equal(new URL(page.url()).hash, '');
  });

  test('first-time set-up signs the owner in', async () => {
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByLabel('Shop name').fill('Shifa Pharmacy');
    await page.getByLabel('Branch name').fill('Gulberg');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByLabel('Your name').fill('Ayesha Khan');
    await page.getByLabel('PIN (4 to 6 digits)').fill('1234');
    await page.getByLabel('Repeat PIN').fill('1243');
    await page.getByText("The PINs don't match.").waitFor();
    assert.equal(await page.getByRole('button', { name: 'Continue' }).isDisabled(), true);
    await page.getByLabel('Repeat PIN').fill('1234');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('heading', { name: 'Ready to start' }).waitFor();
    await page.getByRole('button', { name: 'Open Tillane' }).click();
    await page.getByText('Welcome, Ayesha. Shifa Pharmacy is ready.').waitFor();
    await dismissStartShift(page);
    await page.getByRole('button', { name: 'Ayesha Khan' }).waitFor();
    assert.equal(await page.locator('.business-name').textContent(), 'Shifa Pharmacy');
  });

  test('a reload keeps the key and returns to the signed-in layout', async () => {
    await page.reload();
    await dismissStartShift(page);
    await page.getByRole('button', { name: 'Ayesha Khan' }).waitFor();
    assert.equal(new URL(page.url()).hash, '');
  });

  test('the owner adds a cashier with a PIN on the team screen', async () => {
    await page.getByRole('button', { name: 'Team & access' }).click();
    await page.getByRole('heading', { name: 'Team & access' }).waitFor();
    await page.getByRole('button', { name: 'Add staff' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add staff' });
    await dialog.getByLabel('Name').fill('Bilal Ahmed');
    await dialog.getByLabel('Role').selectOption({ label: 'Cashier' });
    await dialog.getByLabel('PIN (4 digits)').fill('56a78');
    assert.equal(await dialog.getByLabel('PIN (4 digits)').inputValue(), '5678');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Bilal Ahmed can now sign in with their PIN.').waitFor();
    const row = page.getByRole('row', { name: /Bilal Ahmed/ });
    await row.waitFor();
    assert.match(await row.textContent(), /Cashier/);
  });

  test('settings are saved for the shop and the title bar follows the branch name', async () => {
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('heading', { name: 'Business profile' }).waitFor();
    await page.getByLabel('Branch').fill('Model Town');
    await page.getByLabel('Bill number prefix').fill('m2-');
    assert.equal(await page.getByLabel('Bill number prefix').inputValue(), 'M2-');
    await page.getByRole('button', { name: 'Security' }).click();
    await page.getByLabel('Lock after inactivity').selectOption({ label: '10 minutes' });
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.getByText('Settings saved.').waitFor();
    await page.locator('.business-branch', { hasText: 'Model Town' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Save changes' }).count(), 0);
    const settings = await page.evaluate(async (key) => {
      const r = await fetch('/ipc/get_settings', { method: 'POST', headers: { 'X-Tillane-Key': key }, body: '{}' });
      return r.json();
    }, run.app.key);
    assert.equal(settings['branch.name'], 'Model Town');
    assert.equal(settings['invoice.prefix'], 'M2-');
    assert.equal(settings['security.lock_minutes'], '10');
  });

  test('locking shows the sign-in screen with both people', async () => {
    await page.keyboard.press('Control+L');
    await page.getByRole('heading', { name: "Who's at the counter?" }).waitFor();
    await page.locator('.user-card').nth(1).waitFor();
    assert.equal(await page.locator('.user-card').count(), 2);
    assert.match(await page.locator('.user-card').first().textContent(), /Ayesha Khan/);
  });

  test('the cashier signs in and lands on the Sell screen', async () => {
    await page.getByRole('button', { name: /Bilal Ahmed/ }).click();
    await page.getByText('Cashier · enter your PIN').waitFor();
    await typePin(page, '5678');
    await dismissStartShift(page);
    await page.getByRole('button', { name: 'Bilal Ahmed' }).waitFor();
    // The Sell screen, known by its search box.
    await page.getByLabel('Search product', { exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Team & access' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Home' }).count(), 0);
  });

  test('five wrong PINs lock the cashier out for a minute', async () => {
    await page.keyboard.press('Control+L');
    await page.getByRole('heading', { name: "Who's at the counter?" }).waitFor();
    await page.getByRole('button', { name: /Bilal Ahmed/ }).click();
    const error = page.getByRole('alert');
    const expected = [
      'Wrong PIN. 4 tries left before a one-minute wait.',
      'Wrong PIN. 3 tries left before a one-minute wait.',
      'Wrong PIN. 2 tries left before a one-minute wait.',
      'Wrong PIN. 1 tries left before a one-minute wait.',
      'Wrong PIN. Wait one minute before trying again.',
    ];
    for (const text of expected) {
      await typePin(page, '0000');
      await page.getByText(text).waitFor();
      assert.equal(await page.locator('.pin-box.filled').count(), 0);
    }
    // The keypad waits out the minute and the wait counts down.
    const keys = page.locator('.keypad .key');
    assert.equal(await keys.count(), 12);
    const states = await keys.evaluateAll((ks) => ks.map((k) => [k.textContent || k.getAttribute('aria-label'), k.disabled]));
    assert.deepEqual(states.filter(([, off]) => !off).map(([name]) => name), ['Switch']);
    const left = async () => Number(/Try again in (\d+) seconds\./.exec(await error.textContent())?.[1]);
    const first = await left();
    assert.ok(first >= 58 && first <= 60, `starts near a minute: ${await error.textContent()}`);
    assert.match(await error.textContent(), /^Wrong PIN\. Wait one minute before trying again\./);
    await page.waitForFunction((n) => {
      const m = /Try again in (\d+) seconds\./.exec(document.querySelector('.pin-error')?.textContent ?? '');
      return m && Number(m[1]) < n;
    }, first);
    await typePin(page, '5678');
    assert.equal(await page.locator('.pin-box.filled').count(), 0);
  });

  test('after a reload the lock-out still holds at 800 × 600, counted in its own message', async () => {
    await page.setViewportSize({ width: 800, height: 600 });
    await page.reload();
    await page.getByRole('button', { name: /Bilal Ahmed/ }).click();
    await typePin(page, '5678');
    const error = page.getByRole('alert');
    await page.getByText(/^Too many wrong PINs\. Try again in \d+ seconds\.$/).waitFor();
    const left = async () => Number(/in (\d+) seconds/.exec(await error.textContent())[1]);
    const first = await left();
    assert.ok(first > 1 && first <= 60, await error.textContent());
    const key = page.getByRole('button', { name: '5', exact: true });
    assert.equal(await key.isDisabled(), true);
    const box = await key.boundingBox();
    assert.ok(box && box.y + box.height <= 600, `the keypad is in view: ${JSON.stringify(box)}`);
    await page.waitForFunction((n) => {
      const m = /in (\d+) seconds/.exec(document.querySelector('.pin-error')?.textContent ?? '');
      return m && Number(m[1]) < n;
    }, first);
    assert.equal(await key.isDisabled(), true);
  });
});

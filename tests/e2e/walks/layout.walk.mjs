// The frame at a common laptop size and at the window's minimum size: the
// sidebar scrolls instead of squeezing, toasts keep clear of the primary
// actions, and the roles matrix keeps its save bar, header and first column.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { SIZES, assertToastsClear, call, dismissStartShift, serveWithBrowser } from './support.mjs';



describe('the frame at 1366 × 820 and at 800 × 600', () => {
  const run = serveWithBrowser();
  const pages = new Map();
  before(async () => {
    for (const size of SIZES) {
      const page = await run.browser.newPage({ viewport: size });
      await page.goto(run.app.url);
      await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
      pages.set(size.width, page);
    }
  });

  for (const { width, height } of SIZES) {
    test(`at ${width} × ${height} a toast in the set-up wizard leaves "Continue" uncovered`, async () => {
      const page = pages.get(width);
      await page.getByRole('button', { name: /Restaurant/ }).click();
      await page.getByText('Restaurant arrives as a later module. The core is already built for it.').waitFor();
      const cont = page.getByRole('button', { name: 'Continue' });
      await cont.scrollIntoViewIfNeeded();
      await assertToastsClear(page, [['Continue', cont]]);
      // The button still takes a plain click while the toast shows.
      await cont.click();
      await page.getByRole('heading', { name: 'Shop details' }).waitFor();
    });
  }

  test('the shop is set up and the owner is signed in', async () => {
    const page = pages.get(1366);
    const r = await call(page, run.app.key, 'setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Shifa Pharmacy', branchName: 'Gulberg', address: null, phone: null, licenseNo: null, ownerName: 'Ayesha Khan', pin: '1234' },
    });
    assert.equal(r.status, 200);
    for (const page of pages.values()) {
      await page.reload();
      await dismissStartShift(page);
      await page.getByRole('button', { name: 'Team & access' }).waitFor({ state: 'attached' });
    }
  });

  for (const { width, height } of SIZES) {
    test(`at ${width} × ${height} sidebar entries keep their height and Settings is reached by scrolling`, async () => {
      const page = pages.get(width);
      const sidebar = page.getByRole('navigation', { name: 'Screens' });
      const heights = await sidebar.locator('.nav-entry, .sell-btn').evaluateAll((els) => els.map((e) => [e.title, e.getBoundingClientRect().height]));
      assert.ok(heights.length >= 14, JSON.stringify(heights));
      for (const [name, h] of heights) assert.ok(h >= 34, `${name} is ${h} px high`);

      const settings = page.getByRole('button', { name: 'Settings' });
      const fits = await sidebar.evaluate((el) => el.scrollHeight <= el.clientHeight);
      if (height >= 820) assert.equal(fits, true, 'the whole sidebar fits at this size');
      else assert.equal(fits, false, 'the sidebar is longer than the window at this size');
      await settings.scrollIntoViewIfNeeded();
      const box = await settings.boundingBox();
      assert.ok(box.y + box.height <= height, `Settings is in view after scrolling: ${JSON.stringify(box)}`);
      await settings.click();
      await page.getByRole('heading', { name: 'Settings' }).waitFor();
    });
  }

  for (const { width, height } of SIZES) {
    test(`at ${width} × ${height} the roles matrix keeps its save bar, role header and permission column`, async () => {
      const page = pages.get(width);
      const team = page.getByRole('button', { name: 'Team & access' });
      await team.scrollIntoViewIfNeeded();
      await team.click();
      await page.getByRole('tab', { name: 'Roles & permissions' }).click();
      const cell = page.getByRole('button', { name: 'Sell for Cashier: allow' });
      await cell.click();
      const changed = page.getByRole('button', { name: 'Sell for Cashier: approval' });
      assert.equal(await changed.getAttribute('data-changed'), 'true');
      assert.equal(await page.getByRole('button', { name: 'Sell for Manager: allow' }).getAttribute('data-changed'), null);
      await page.getByText('Marked boxes are not saved yet.').waitFor();

      const save = page.getByRole('button', { name: 'Save permissions' });
      const discard = page.getByRole('button', { name: 'Discard' });
      const inView = async (loc, what) => {
        const b = await loc.boundingBox();
        assert.ok(b && b.y >= 40 && b.y + b.height <= height, `${what} is in view: ${JSON.stringify(b)}`);
      };
      // Scrolled either way, the save bar stays on screen.
      for (const top of [0, 10_000]) {
        await page.locator('main').evaluate((el, t) => (el.scrollTop = t), top);
        await inView(save, `Save permissions (main scrolled to ${top})`);
        await inView(discard, `Discard (main scrolled to ${top})`);
      }

      // The header row and the permission column stay put while the matrix scrolls.
      const matrix = page.locator('.matrix-scroll');
      const header = page.getByRole('columnheader', { name: /^Cashier/ });
      const label = page.getByRole('cell', { name: 'Sell', exact: true });
      const before = { header: await header.boundingBox(), label: await label.boundingBox() };
      const scrolled = await matrix.evaluate((el) => {
        el.scrollTop = 400;
        el.scrollLeft = 400;
        return { top: el.scrollTop, left: el.scrollLeft };
      });
      assert.ok(scrolled.top > 0, 'the matrix scrolls down at this size');
      const after = { header: await header.boundingBox(), label: await label.boundingBox() };
      assert.equal(after.header.y, before.header.y, 'the role header stays at the top');
      assert.equal(after.label.x, before.label.x, 'the permission column stays at the left');
      if (scrolled.left > 0) assert.ok(after.header.x < before.header.x, 'role columns move under the permission column');

      // A toast raised while changes wait leaves both buttons uncovered.
      await page.getByRole('textbox', { name: 'New role name' }).fill(`Clerk ${width}`);
      await page.getByRole('button', { name: 'Add role' }).click();
      await page.getByText(`Role Clerk ${width} created from the Cashier permissions.`).waitFor();
      await assertToastsClear(page, [
        ['Save permissions', save],
        ['Discard', discard],
      ]);

      // Back to the stored level: no mark, the change still waits.
      await changed.click();
      await page.getByRole('button', { name: 'Sell for Cashier: deny' }).click();
      assert.equal(await page.getByRole('button', { name: 'Sell for Cashier: allow' }).getAttribute('data-changed'), null);
      assert.equal(await page.getByText('Marked boxes are not saved yet.').count(), 0);
      await discard.click();
      assert.equal(await save.count(), 0);
    });
  }
});

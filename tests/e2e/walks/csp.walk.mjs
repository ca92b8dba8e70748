// The interface under its content security policy, which allows no inline
// styles: every screen and a dialog open without one violation, and the
// dialogs' scroll lock still applies its styles.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { call, dismissStartShift, serveWithBrowser } from './support.mjs';

describe('the content security policy', () => {
  const run = serveWithBrowser();

  test('allows no inline styles, frames, base address or forms, and the interface keeps to it', async () => {
    const page = await run.browser.newPage({ viewport: { width: 1366, height: 820 } });
    const console = [];
    page.on('console', (m) => {
      if (/Content Security Policy/i.test(m.text())) console.push(m.text());
    });
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample}`),
      );
    });
    const res = await page.goto(run.app.url);
    const csp = res.headers()['content-security-policy'];
    assert.doesNotMatch(csp, /unsafe-inline/);
    for (const d of ["style-src 'self';", "frame-ancestors 'none'", "base-uri 'none'", "form-action 'none'"])
      assert.ok(csp.includes(d), `${d} in ${csp}`);

    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    const r = await call(page, run.app.key, 'setup_initialize', {
      input: { vertical: 'pharmacy', businessName: 'Shifa Pharmacy', branchName: 'Gulberg', address: null, phone: null, licenseNo: null, ownerName: 'Ayesha Khan', pin: '1234' },
    });
    assert.equal(r.status, 200);
    await page.reload();

    // A dialog locks the page's scrolling with styles it adds while open.
    const dialog = page.getByRole('dialog', { name: 'Start shift' });
    await dialog.waitFor();
    const locked = await page.evaluate(() => ({
      attribute: document.body.hasAttribute('data-scroll-locked'),
      overflow: getComputedStyle(document.body).overflow,
    }));
    assert.deepEqual(locked, { attribute: true, overflow: 'hidden' });
    await dismissStartShift(page);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).overflow === 'hidden' && document.body.hasAttribute('data-scroll-locked')), false);

    // Every screen of the sidebar.
    const entries = page.getByRole('navigation', { name: 'Screens' }).locator('.nav-entry');
    const count = await entries.count();
    assert.ok(count >= 10, `${count} screens`);
    for (let i = 0; i < count; i++) {
      const entry = entries.nth(i);
      await entry.scrollIntoViewIfNeeded();
      await entry.click();
      await page.waitForTimeout(250);
    }
    await page.waitForLoadState('networkidle');
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(console, []);
    await page.close();
  });
});

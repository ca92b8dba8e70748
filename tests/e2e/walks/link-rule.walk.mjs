import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { serveWithBrowser } from './support.mjs';

// The window injects the bridge and then the link rule; here the same two
// scripts go into a Chromium page so that the rule can be clicked through.
const linkRule = readFileSync(new URL('../../../src/shell/link_rule.js', import.meta.url), 'utf8');

describe('the link rule of the window', () => {
  const run = serveWithBrowser();

  test('hands new-window links of the four schemes to the opener and leaves every other click alone', async () => {
    const page = await run.browser.newPage();
    await page.addInitScript({
      content: `window.__TILLANE__ = { key: ${JSON.stringify(run.app.key)}, desktop: true };\n${linkRule}`,
    });
    const opened = [];
    page.on('request', (req) => {
      if (req.url().endsWith('/shell/opener/open_url')) opened.push(JSON.parse(req.postData()).url);
    });
    await page.goto(run.app.base);
    await page.evaluate(() => {
      const links = {
        portal: '<a href="https://portal.example/owner" target="_blank">portal</a>',
        mail: '<a href="mailto:owner@example.com" target="_blank">mail</a>',
        phone: '<a href="tel:+923001234567" target="_blank">phone</a>',
        plain: '<a href="http://example.com/page">plain</a>',
        ctrl: '<a href="http://example.com/ctrl">ctrl</a>',
        file: '<a href="file:///etc/passwd" target="_blank">file</a>',
        js: '<a href="javascript:void(0)" target="_blank">js</a>',
        handled: '<a href="https://example.com/handled" target="_blank">handled</a>',
        alt: '<a href="https://example.com/alt" target="_blank">alt</a>',
        last: '<a href="https://example.com/last" target="_blank">last</a>',
      };
      const box = document.createElement('div');
      box.id = 'links';
      box.style.cssText = 'position:fixed;inset:0 auto auto 0;z-index:2147483647;background:#fff;padding:8px';
      box.innerHTML = Object.entries(links).map(([id, html]) => html.replace('<a ', `<a id="${id}" `)).join(' ');
      document.body.prepend(box);
      document.getElementById('handled').addEventListener('click', (e) => e.preventDefault());
      // Last in line: stops whatever the rule left, so the test page stays put.
      window.__left = [];
      window.addEventListener('click', (e) => {
        if (!e.defaultPrevented) window.__left.push(e.target.id);
        e.preventDefault();
      });
    });
    await page.click('#portal');
    await page.click('#mail');
    await page.click('#phone');
    await page.click('#plain');
    await page.click('#ctrl', { modifiers: ['Control'] });
    await page.click('#file');
    await page.click('#js');
    await page.click('#handled');
    await page.click('#alt', { modifiers: ['Alt'] });
    // The clicks' requests go out in order: once the last link's is seen, every earlier one would have been.
    const last = page.waitForRequest((req) => req.url().endsWith('/shell/opener/open_url') && req.postData().includes('/last'));
    await page.click('#last');
    await last;
    assert.deepEqual(opened, [
      'https://portal.example/owner',
      'mailto:owner@example.com',
      'tel:+923001234567',
      'http://example.com/ctrl',
      'https://example.com/last',
    ]);
    assert.deepEqual(await page.evaluate(() => window.__left), ['plain', 'file', 'js', 'alt']);
    await page.close();
  });
});

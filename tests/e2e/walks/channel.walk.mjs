import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { serveWithBrowser } from './support.mjs';

describe('the channel in serve mode', () => {
  const run = serveWithBrowser((r) => assert.equal(r?.code, 0, 'SIGTERM ends serve mode cleanly'));

  test('the page loads under the content security policy and calls a command over the channel', async () => {
    const page = await run.browser.newPage();
    const served = [];
    const violations = [];
    const commands = [];
    page.on('request', (req) => served.push(req.url()));
    page.on('response', async (r) => {
      const path = new URL(r.url()).pathname;
      if (!path.startsWith('/ipc/')) return;
      commands.push({
        name: path.slice(5),
        status: r.status(),
        key: r.request().headers()['x-tillane-key'],
        body: await r.json().catch(() => 'unreadable'),
      });
    });
    page.on('console', (m) => {
      if (/Content Security Policy/i.test(m.text())) violations.push(m.text());
    });
    const res = await page.goto(run.app.url);
    assert.equal(res.status(), 200);
    assert.equal(await page.title(), 'Tillane');
    assert.match(res.headers()['content-security-policy'], new RegExp(`connect-src http://127\\.0\\.0\\.1:${run.app.port}$`));
    // The key stays in the fragment: no request the browser sent carries it.
    assert.ok(served.every((u) => !u.includes(run.app.key)));

    // The interface starts over the channel: it asks for the set-up status with
    // the key from the fragment and shows the set-up wizard from the answer.
    await page.getByRole('heading', { name: 'What kind of shop is this?' }).waitFor();
    const status = commands.find((c) => c.name === 'setup_status');
    assert.ok(status, `setup_status was called: ${JSON.stringify(commands)}`);
    assert.equal(status.status, 200);
    assert.equal(status.key, run.app.key);
    assert.equal(status.body.initialized, false);
    const session = commands.find((c) => c.name === 'current_session');
    assert.deepEqual(session && { status: session.status, key: session.key, body: session.body }, { status: 200, key: run.app.key, body: null });

    // The interface's own files load under the policy.
    await page.waitForLoadState('networkidle');
    assert.deepEqual(violations, []);

    const answer = await page.evaluate(async (key) => {
      const r = await fetch('/ipc/report_error', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tillane-Key': key },
        body: JSON.stringify({ source: 'app', message: 'end-to-end check' }),
      });
      return { status: r.status, body: await r.json() };
    }, run.app.key);
    assert.deepEqual(answer, { status: 200, body: null });

    // A shell operation answers over the same channel.
    const version = await page.evaluate(async (key) => {
      const r = await fetch('/shell/app/version', { method: 'POST', headers: { 'X-Tillane-Key': key }, body: '{}' });
      return { status: r.status, body: await r.json() };
    }, run.app.key);
    assert.deepEqual(version, { status: 200, body: 'dev' });

    const unknown = await page.evaluate(async (key) => {
      const r = await fetch('/ipc/no_such_command', {
        method: 'POST',
        headers: { 'X-Tillane-Key': key },
        body: '{}',
      });
      return { status: r.status, body: await r.json() };
    }, run.app.key);
    assert.deepEqual(unknown, { status: 400, body: 'Command no_such_command not found' });
    await page.close();
  });

  test('a request without the key, or with a wrong one, is refused', async () => {
    const page = await run.browser.newPage();
    await page.goto(run.app.base);
    const answers = await page.evaluate(async () => {
      const call = async (headers) => {
        const r = await fetch('/ipc/report_error', {
          method: 'POST',
          headers,
          body: JSON.stringify({ source: 'app', message: 'must not be recorded' }),
        });
        return { status: r.status, text: await r.text() };
      };
      return [await call({}), await call({ 'X-Tillane-Key': '0'.repeat(64) })];
    });
    for (const a of answers) assert.deepEqual(a, { status: 403, text: 'Refused: missing or wrong channel key' });
    await page.close();
  });

  test('a page of another origin cannot read any answer of the channel', async () => {
    const page = await run.browser.newPage();
    await page.goto('about:blank');
    const outcome = await page.evaluate(async ({ base, key }) => {
      try {
        const r = await fetch(`${base}ipc/report_error`, {
          method: 'POST',
          headers: { 'X-Tillane-Key': key },
          body: '{}',
        });
        return `answered ${r.status}`;
      } catch (e) {
        return 'blocked';
      }
    }, { base: run.app.base, key: run.app.key });
    assert.equal(outcome, 'blocked');
    await page.close();
  });
});

// Benchmark: first paint of the sign-in screen in headless Chromium against
// `tillane --serve` on a shop that has been set up. Prints the median and the
// worst of several cold page loads (new browser context each time).
// Run: node bench/ui/first_paint.mjs build/tillane   (from the repository root;
// playwright-core is resolved from tests/e2e/node_modules by the harness)
import { resolve } from 'node:path';
process.env.TILLANE_BIN = resolve(process.argv[2] ?? 'build/tillane');
const { startServe, launchBrowser } = await import(resolve('tests/e2e/walks/support.mjs'));

const RUNS = 9;
const app = await startServe();
const browser = await launchBrowser();
try {
  const call = (cmd, args) =>
    fetch(`${app.base}ipc/${cmd}`, {
      method: 'POST',
      headers: { 'X-Tillane-Key': app.key, 'Content-Type': 'application/json', Origin: app.base.slice(0, -1) },
      body: JSON.stringify(args),
    }).then((r) => r.json());
  await call('setup_initialize', {
    input: { businessName: 'Bench Pharmacy', vertical: 'pharmacy', branchName: 'Main', ownerName: 'Owner', pin: '1234' },
  });
  await call('logout', {});
  const paints = [];
  for (let i = 0; i < RUNS; i++) {
    const ctx = await browser.newContext();
    const page = await ctx.newPage();
    await page.goto(app.url);
    await page.getByText(/Owner/).first().waitFor();
    const fp = await page.evaluate(
      () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')?.startTime ?? NaN,
    );
    paints.push(fp);
    await ctx.close();
  }
  paints.sort((a, b) => a - b);
  console.log(`first contentful paint of sign-in: median ${paints[RUNS >> 1].toFixed(0)} ms, worst ${paints[RUNS - 1].toFixed(0)} ms over ${RUNS} loads`);
} finally {
  await browser.close();
  await app.stop();
}

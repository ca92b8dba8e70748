// Runs the end-to-end specs against the program given as the first argument
// (started in serve mode by each spec) in Debian's headless Chromium.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.argv[2];
if (!bin) {
  console.error('usage: node run.mjs <path to the tillane program>');
  process.exit(2);
}
const specs = readdirSync(join(here, 'specs'))
  .filter((f) => f.endsWith('.spec.mjs'))
  .map((f) => join(here, 'specs', f));
const r = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...specs], {
  stdio: 'inherit',
  env: { ...process.env, TILLANE_BIN: resolve(bin) },
});
process.exit(r.status ?? 1);

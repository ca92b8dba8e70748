// Runs the browser walks against the program given as the first argument
// (each walk starts it in serve mode) in Debian's headless Chromium.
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
const walks = readdirSync(join(here, 'walks'))
  .filter((f) => f.endsWith('.walk.mjs'))
  .map((f) => join(here, 'walks', f));
const r = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...walks], {
  stdio: 'inherit',
  env: { ...process.env, TILLANE_BIN: resolve(bin) },
});
process.exit(r.status ?? 1);

#!/usr/bin/env bash
# Builds the web interface when its sources changed and runs its unit tests;
# the browser tests run under ctest (tests/e2e).
set -euo pipefail
cd "$(dirname "$0")/../ui"

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

stamp=dist/index.html
if [ ! -f "$stamp" ] || [ -n "$(find src index.html package.json vite.config.ts tsconfig.json -newer "$stamp" -print -quit)" ]; then
  npm run build
fi

CI=1 npx vitest run --reporter=dot


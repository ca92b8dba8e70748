#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
# Interface unit tests and browser tests run when the interface is present.
if [ -x scripts/test-ui.sh ]; then ./scripts/test-ui.sh; fi
cd build && ctest --output-on-failure -j"$(nproc)"

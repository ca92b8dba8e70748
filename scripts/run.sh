#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Extra arguments
# go to the program (for example --serve to run without a window).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLANE_BUILD_TESTS=OFF -DTILLANE_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)" --target tillane
exec ./build/tillane "$@"

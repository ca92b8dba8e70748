#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
# Interface unit tests and browser tests run when the interface is present.
if [ -x scripts/test-ui.sh ]; then ./scripts/test-ui.sh; fi
(cd build && ctest --output-on-failure -j"$(nproc)")

# The C++ suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails its test. The window and browser runs stay in the build above.
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLANE_SANITIZE=ON \
  -DTILLANE_BUILD_UI=OFF -DTILLANE_BUILD_BENCH=OFF
cmake --build build-san -j"$(nproc)"
cd build-san && ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j"$(nproc)" -E '^shell\.(e2e|window_under_xvfb|print_under_xvfb)$'

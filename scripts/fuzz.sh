#!/usr/bin/env bash
# Builds the fuzz targets with AFL++'s GCC plugin (instrumented, with
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/, then fuzzes
# the named targets for the given seconds each, all at once, starting from
# tests/fuzz/corpus/<target>. Findings land in build-fuzz/findings/<target>.
#   ./scripts/fuzz.sh 600 json csv xlsx
# FUZZ_TIMEOUT_MS sets what counts as a hang (default 1000).
# Not part of CI: CI replays the kept corpus through the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:?seconds per target}; shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json csv xlsx xlsb ods xls cells backup sync photo update http)

command -v afl-g++-fast >/dev/null || apt-get install -y afl++ gcc-12-plugin-dev
# Debian's plugin refuses a compiler whose package version string differs from
# the one it was built with, although the compiler is the same release. When it
# does, use a copy of the plugin folder whose plugin skips that string check.
export AFL_PATH=/usr/lib/afl
probe=$(mktemp -d)
echo 'int main(){return 0;}' > "$probe/p.c"
if ! afl-gcc-fast "$probe/p.c" -o "$probe/p" >/dev/null 2>&1; then
  AFL_PATH="$PWD/build-fuzz/afl"
  mkdir -p "$AFL_PATH"
  for f in /usr/lib/afl/*; do ln -sf "$f" "$AFL_PATH/"; done
  rm -f "$AFL_PATH/afl-gcc-pass.so"
  cp /usr/lib/afl/afl-gcc-pass.so "$AFL_PATH/afl-gcc-pass.so"
  # The version check is a call followed by "test al,al; je <abort>": the
  # six bytes of that je become no-ops.
  at=$(objdump -d --no-show-raw-insn "$AFL_PATH/afl-gcc-pass.so" |
       grep -A2 'call.*plugin_default_version_check' | awk '/je /{sub(":","",$1); print $1; exit}')
  [ -n "$at" ] || { echo "cannot find the plugin's version check" >&2; exit 1; }
  printf '\x90\x90\x90\x90\x90\x90' | dd of="$AFL_PATH/afl-gcc-pass.so" bs=1 seek=$((16#$at)) conv=notrunc status=none
fi
rm -rf "$probe"

export AFL_USE_ASAN=1 AFL_USE_UBSAN=1
CC=afl-gcc-fast CXX=afl-g++-fast cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_LIBRARY_ARCHITECTURE="$(gcc -print-multiarch)" \
  -DTILLANE_BUILD_UI=OFF -DTILLANE_BUILD_BENCH=OFF -DTILLANE_FUZZ_DRIVER=/usr/lib/afl/libAFLDriver.a >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 TZ=Asia/Karachi
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
for t in "${targets[@]}"; do
  out=build-fuzz/findings/$t
  rm -rf "$out"; mkdir -p "$out"
  # -t: an input that takes over a second is a hang; -m none: ASan reserves address space.
  afl-fuzz -i tests/fuzz/corpus/$t -o "$out" -t "${FUZZ_TIMEOUT_MS:-1000}" -m none -V "$secs" -- build-fuzz/tests/fuzz/fuzz_$t \
    > "$out/afl.log" 2>&1 &
done
wait
for t in "${targets[@]}"; do
  s=build-fuzz/findings/$t/default/fuzzer_stats
  if [ -f "$s" ]; then
    printf '%-8s execs %-10s edges %-8s cover %-7s crashes %s hangs %s\n' "$t" \
      "$(awk '/^execs_done/{print $3}' "$s")" "$(awk '/^edges_found/{print $3}' "$s")" \
      "$(awk '/^bitmap_cvg/{print $3}' "$s")" "$(awk '/^saved_crashes/{print $3}' "$s")" \
      "$(awk '/^saved_hangs/{print $3}' "$s")"
  else
    echo "$t: did not start (see build-fuzz/findings/$t/afl.log)"
  fi
done

#!/usr/bin/env bash
# cmake --install into a scratch prefix: the program, its applications-menu
# entry naming the installed program and the icon, and the icon in every size
# the desktop looks for, each PNG as large as its folder says.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install check failed: $*" >&2; exit 1; }
[ -x "$prefix/bin/tillane" ] || fail "no bin/tillane"
entry="$prefix/share/applications/in.tillane.pos.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx "Exec=$prefix/bin/tillane" "$entry" || fail "the entry does not start $prefix/bin/tillane: $(grep ^Exec= "$entry")"
grep -qx "Icon=in.tillane.pos" "$entry" || fail "the entry names another icon"
grep -qx "Type=Application" "$entry" || fail "the entry is not an application"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
for size in 16 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/in.tillane.pos.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # The PNG header's width and height.
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')"
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/in.tillane.pos.svg" ] || fail "no scalable icon"
echo "install check passed"

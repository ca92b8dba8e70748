#!/usr/bin/env bash
# Starts the window under Xvfb and prints three times from the page: a
# cancelled print, a failed one and one to a PDF file. Each must end with one
# after-print event, an empty print root and the page back in screen media,
# and the screen must follow the page afterwards: the window's screenshots
# show the page's panel before and after the print, and its new colour once
# the page has moved on. The PDF must hold one A4 page without margin.
set -euo pipefail
probe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TILLANE_DATA_DIR="$work/data" XDG_STATE_HOME="$work/state" HOME="$work" PROBE_OUT="$work" GSETTINGS_BACKEND=memory
out="$(timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24" "$probe" 2>"$work/stderr" || true)"
line="$(printf '%s\n' "$out" | grep '^print probe: ' | head -n1 || true)"
if [ -z "$line" ]; then
  echo "no probe answer; output:" >&2; printf '%s\n' "$out" >&2; cat "$work/stderr" >&2; exit 1
fi
printf '%s\n' "$out" | grep '^print dialog seen: ' || true
echo "$line"
shots="$(printf '%s\n' "$out" | grep '^shot: ' | sed 's/^shot: //' || true)"
printf '%s\n' "$shots"
node -e '
const a = JSON.parse(process.argv[1].replace(/^print probe: /, ""));
const shots = Object.fromEntries(process.argv[2].split("\n").filter(Boolean).map((l) => JSON.parse(l)).map((s) => [s.name, s]));
const fail = (m) => { console.error("print probe failed: " + m); process.exit(1); };
for (const k of ["cancelled", "failed", "printed"]) {
  if (a[k].fired !== 1) fail(k + ": " + a[k].fired + " after-print events came, not one");
  if (a[k].left !== 0) fail(k + ": the print root was left on the page");
  if (a[k].printMedia) fail(k + ": the page stayed in print media");
  for (const [shot, colour] of [["before", "blue"], ["after", "blue"], ["moved", "red"]]) {
    const s = shots[k + "-" + shot];
    if (!s) fail(k + "-" + shot + ": no screenshot");
    if (s[colour] < 0.95) fail(k + "-" + shot + ": the window does not show the page (" + JSON.stringify(s) + ")");
  }
}
if (a.stalled.length) fail("the page stopped drawing: " + a.stalled.join(", "));
// The label page rule is a constructed style sheet: inline styles are refused.
if (!a.constructedSheets) fail("the web view cannot construct style sheets");
console.log("named pages " + (a.namedPages ? "parse" : "do not parse") + " in the web view");
' "$line" "$shots"
# One A4 page whose drawing starts at the paper's corner: no margin.
python3 - "$work/labels.pdf" <<'PY'
import re, sys, zlib
data = open(sys.argv[1], "rb").read()
pages = len(re.findall(rb"/Type\s*/Page(?!s)", data))
box = re.search(rb"/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*\]", data)
clip = None
for m in re.finditer(rb"stream\r?\n(.*?)\r?\nendstream", data, re.S):
    try:
        text = zlib.decompress(m.group(1))
    except zlib.error:
        continue
    if b"Tf" in text:
        clip = re.search(rb"([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+) re\s+W", text)
        break
def fail(m):
    print("print probe failed: " + m); sys.exit(1)
if pages != 1: fail("the PDF holds %d pages" % pages)
if not box: fail("no page size in the PDF")
w, h = float(box.group(3)) - float(box.group(1)), float(box.group(4)) - float(box.group(2))
if abs(w - 595.28) > 1.5 or abs(h - 841.89) > 1.5: fail("the page is %g x %g points, not A4" % (w, h))
if not clip: fail("no drawing on the page")
x, y, cw = float(clip.group(1)), float(clip.group(2)), float(clip.group(3))
if x > 0.5 or y > 0.5 or cw < 594: fail("the label sheet is drawn inside a margin: %r" % (clip.groups(),))
print("print probe passed")
PY

#!/usr/bin/env bash
# Starts the window under Xvfb and prints twice from the page: a cancelled
# print and one to a PDF file. Each must end with the after-print event and
# an empty print root; the PDF must hold one A4 page without margin.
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
node -e '
const a = JSON.parse(process.argv[1].replace(/^print probe: /, ""));
const fail = (m) => { console.error("print probe failed: " + m); process.exit(1); };
for (const k of ["cancelled", "printed"]) {
  if (!a[k].fired) fail(k + ": the after-print event never came");
  if (a[k].left !== 0) fail(k + ": the print root was left on the page");
}
console.log("named pages " + (a.namedPages ? "parse" : "do not parse") + " in the web view");
' "$line"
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

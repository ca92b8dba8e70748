#!/usr/bin/env bash
# Starts the window under Xvfb with its own data and log folders, four times,
# and checks that the page loaded the embedded interface with the bridge,
# reached the channel, drove the save and open dialogs, kept its local storage,
# carries its icon, that the program restarts itself when the page asks, and
# that on a compositing display with a window manager that knows client-side
# frames the window draws its own shadow (and none without).
set -euo pipefail
probe="$1"
ui="${2:-}"
work="$(mktemp -d)"
dev_pid=""
trap '[ -n "$dev_pid" ] && kill "$dev_pid" 2>/dev/null; rm -rf "$work"' EXIT
export TILLANE_DATA_DIR="$work/data" XDG_STATE_HOME="$work/state" HOME="$work" PROBE_SAVE_DIR="$work" GSETTINGS_BACKEND=memory
probe_once() {
  local out line
  if [ -n "${PROBE_COMPOSITED:-}" ]; then
    out="$(timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" sh -c 'xcompmgr & sleep 1; PROBE_FRAME_AWARE_WM=1 "$0"; kill $! 2>/dev/null' "$probe" 2>"$work/stderr" || true)"
  else
    out="$(timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$probe" 2>"$work/stderr" || true)"
  fi
  line="$(printf '%s\n' "$out" | grep '^window probe: ' | head -n1 || true)"
  if [ -z "$line" ]; then
    echo "no probe answer; output:" >&2; printf '%s\n' "$out" >&2; cat "$work/stderr" >&2; return 1
  fi
  printf '%s\n' "$out" | grep '^dialog seen: ' | sed 's/^dialog seen: //' >"$work/dialogs"
  printf '%s\n' "$out" | grep '^probe: ' >"$work/restart" || true
  printf '%s\n' "$out" | grep '^frame: ' | head -n1 | sed 's/^frame: //' >"$work/frame"
  printf '%s\n' "${line#window probe: }"
}
check='
const a = JSON.parse(process.argv[1]);
const run = process.argv[2];
const fail = (m) => { console.error("window probe failed: " + m); process.exit(1); };
if (a.title !== "Tillane") fail("title " + a.title);
const origin = process.env.PROBE_DEV_PORT ? "http://127.0.0.1:" + process.env.PROBE_DEV_PORT : null;
if (origin && a.origin !== origin) fail("the page came from " + a.origin + ", not the development server " + origin);
if (!origin && !/^http:\/\/127\.0\.0\.1:\d+$/.test(a.origin)) fail("the page came from " + a.origin);
if (!a.desktop) fail("no bridge object");
if (!a.root) fail("no #root element");
if (a.versionStatus !== 200 || a.version !== "0.6.0") fail("version answer " + a.versionStatus + " " + a.version);
if (a.commandStatus !== 400 || a.command !== "Command no_such_command not found") fail("command answer " + a.command);
if (!/connect-src http:\/\/127\.0\.0\.1:\d+$/.test(a.csp || "")) fail("csp " + a.csp);
// The save dialog proposed the default name under the filter and saved where
// the user chose; the open dialog carried its title and filter; cancel is null.
if (a.saved !== process.env.PROBE_SAVE_DIR + "/chosen.csv") fail("saved " + a.saved);
if (a.opened !== null) fail("a cancelled dialog answered " + a.opened);
const seen = require("fs").readFileSync(process.env.PROBE_SAVE_DIR + "/dialogs", "utf8").trim().split("\n").map((l) => JSON.parse(l));
const want = [
  { title: "Save", save: true, filters: ["CSV"], name: "tillane-products-template.csv" },
  { title: "Choose a Tillane backup", save: false, filters: ["Tillane backup"] },
];
if (JSON.stringify(seen) !== JSON.stringify(want)) fail("dialogs " + JSON.stringify(seen));
if (a.stayed !== true) fail("the window navigated away from the interface");
const frame = JSON.parse(require("fs").readFileSync(process.env.PROBE_SAVE_DIR + "/frame", "utf8") || "null");
if (!frame) fail("no frame report");
if (JSON.stringify(frame.icons) !== "[16,24,32,48,64,128,256]") fail("window icons " + JSON.stringify(frame.icons));
if (run === "composited") {
  // The frame is a shadow on a transparent margin: darker than the screen
  // below and right of the page; the page keeps its size, about centred.
  if (frame.frame !== "shadow" || !frame.rgba) fail("no client-side shadow: " + JSON.stringify(frame));
  if (!(frame.margin[0] >= 10 && frame.margin[1] >= 10)) fail("no margin for the shadow: " + JSON.stringify(frame));
  if (!(frame.below < frame.background - 10 && frame.right < frame.background - 10)) fail("no shadow drawn: " + JSON.stringify(frame));
  if (JSON.stringify(a.size) !== "[1366,820]" || Math.abs(a.at[0] - 117) > 6 || Math.abs(a.at[1] - 90) > 6) fail("placed " + a.size + " at " + a.at);
  console.log("window probe passed (composited run)");
  process.exit(0);
}
// Without compositing: plainly frameless, 1366 x 820, centred on the 1600 x 1000 screen.
if (frame.frame !== "none" || JSON.stringify(frame.margin) !== "[0,0]") fail("a frame without compositing: " + JSON.stringify(frame));
if (JSON.stringify(a.size) !== "[1366,820]" || JSON.stringify(a.at) !== "[117,90]") fail("placed " + a.size + " at " + a.at);
// Local storage is kept from one run to the next.
if (run === "second" && a.stored !== "kept") fail("local storage was not kept: " + a.stored);
if (run === "dev" && (!/connect-src http:\/\/127\.0\.0\.1:(\d+)$/.test(a.csp) || a.csp.endsWith(":" + process.env.PROBE_DEV_PORT)))
  fail("the channel did not answer behind the development server: " + a.csp);
console.log("window probe passed (" + run + " run)");
'
first="$(probe_once)"; echo "$first"; node -e "$check" "$first" first
[ -f "$work/data/tillane.db" ] || { echo "set-up did not run"; exit 1; }
second="$(probe_once)"; node -e "$check" "$second" second
# The program restarts itself: the first process asks, the one it becomes
# opens the window again and passes the probe.
third="$(PROBE_RESTART=1 probe_once)"; node -e "$check" "$third" second
[ "$(cat "$work/restart")" = "$(printf 'probe: asking for a restart\nprobe: started again')" ] ||
  { echo "no restart:"; cat "$work/restart"; exit 1; }
echo "restart passed"
# A compositing display whose window manager knows client-side frames.
command -v xcompmgr >/dev/null || { echo "xcompmgr is missing (scripts/install-deps.sh installs it)"; exit 1; }
fourth="$(PROBE_COMPOSITED=1 probe_once)"; node -e "$check" "$fourth" composited
# The development-server mode: the interface from `vite` on a free port, the
# channel on the next one behind its proxy.
if [ -n "$ui" ]; then
  port="$(python3 -c '
import random, socket
for _ in range(200):
    p = random.randint(20000, 40000)
    try:
        for q in (p, p + 1):
            s = socket.socket(); s.bind(("127.0.0.1", q)); s.close()
        print(p); break
    except OSError:
        pass
')"
  (cd "$ui" && TILLANE_DEV_PORT="$port" exec ./node_modules/.bin/vite --logLevel warn >"$work/vite.log" 2>&1) &
  dev_pid=$!
  for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$port/" >/dev/null && break; sleep 0.2; done
  curl -sf "http://127.0.0.1:$port/" >/dev/null || { echo "the development server did not start:"; cat "$work/vite.log"; exit 1; }
  fifth="$(TILLANE_DEV_SERVER="$port" PROBE_DEV_PORT="$port" probe_once)"
  PROBE_DEV_PORT="$port" node -e "$check" "$fifth" dev
  # A value that is neither 1 nor a port is refused with the reason.
  refused="$(TILLANE_DEV_SERVER=yes timeout 60 xvfb-run -a "$probe" 2>&1 || true)"
  printf '%s\n' "$refused" | grep -q "TILLANE_DEV_SERVER must be 1" || { echo "a bad TILLANE_DEV_SERVER was not refused: $refused"; exit 1; }
  echo "development-server mode passed"
fi

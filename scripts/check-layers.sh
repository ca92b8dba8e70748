#!/usr/bin/env bash
# Checks the include graph of src/: every layer includes only itself and the
# layers below it, and no two parts (the layers, each src/svc/<area>) include
# each other round a loop. The layers, lowest first:
#   base, errors, db, app, svc/<area>, sync, shell
# sync may use the areas (it ranks just above them); an area never uses
# sync, and areas may use each other without a loop. The files directly in
# src/ (main.cpp, the wiring) sit above everything and nothing includes them.
# Usage: scripts/check-layers.sh [SRC_DIR]   (exit 1 and a line per fault)
set -euo pipefail
src=${1:-$(dirname "$0")/../src}
cd "$src"

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
faults=0
# First the files under src/, then every quoted include as path:line:text.
if ! awk -v edges="$edges" '
  function part(p,   a, n) {
    n = split(p, a, "/")
    if (n == 1) return "top"
    if (a[1] == "svc") return n > 2 ? "svc/" a[2] : "svc"
    return a[1]
  }
  function rank(q) {
    if (q == "base") return 0
    if (q == "errors") return 1
    if (q == "db") return 2
    if (q == "app") return 3
    if (q ~ /^svc\//) return 4
    if (q == "sync") return 5
    if (q == "shell") return 6
    if (q == "top") return 7
    return -1
  }
  FNR == NR { sub(/^\.\//, ""); known[$0] = 1; next }
  {
    sub(/^\.\//, "")
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    from = part(file)
    if (rank(from) < 0) { if (!told[file]++) print file ": not in a known layer"; bad = 1; next }
    # Generated files and files beside the includer are not parts of the graph.
    if (!(target in known)) next
    to = part(target)
    if (to == from) next
    if (to == "top" || rank(to) > rank(from)) {
      print file ":" line ": " from " includes " target ", which is above it"
      bad = 1
    }
    print from, to > edges
  }
  END { exit bad }
' <(find . -type f \( -name '*.h' -o -name '*.cpp' \)) \
  <(grep -rn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' . || true); then
  faults=1
fi

if ! loops=$(sort -u "$edges" | tsort 2>&1 >/dev/null); then
  echo "parts that include each other round a loop:"
  grep -v 'input contains a loop' <<<"$loops" | sed 's/^tsort: /  /'
  faults=1
fi
[ "$faults" = 0 ] && echo "layers: every include points down"
exit "$faults"

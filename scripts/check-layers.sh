#!/usr/bin/env bash
# Fails when an #include between folders points up the layer table in
# docs/architecture.md (a folder may include only folders on lines above its own),
# or when an entry of scripts/layer-exceptions.txt no longer occurs.
#   scripts/check-layers.sh          check, print each offending include
#   scripts/check-layers.sh --list   print every include that points up, in the exceptions' form
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

table="$(sed -n '/^<!-- layers -->$/,/^<!-- \/layers -->$/p' docs/architecture.md |
  grep -E '^[0-9]+ ' || true)"
[[ -n "$table" ]] || { echo "check-layers: no layer table in docs/architecture.md" >&2; exit 2; }

sources() {  # the program's sources, without tests, benchmarks and fuzz targets
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files '*.h' '*.cpp' '*.hpp'
  else
    find . -path './build*' -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print | sed 's#^\./##'
  fi | grep -vE '^(tests|bench|fuzz)/'
}

found="$(sources |
  xargs grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk -v table="$table" '
    BEGIN {
      n = split(table, lines, "\n")
      for (i = 1; i <= n; i++) {
        m = split(lines[i], f, " ")
        for (j = 2; j <= m; j++) layer[f[j]] = f[1]
      }
    }
    # The folder of the table a path lies in ("" when none): the longest entry that prefixes it.
    function unit(p,   best, u) {
      best = ""
      for (u in layer) if (index(p, u "/") == 1 && length(u) > length(best)) best = u
      return best
    }
    {
      file = $0; sub(/:.*/, "", file)
      inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      if (inc ~ /^\.\.\//) {  # relative to the including file
        dir = file; sub(/\/[^\/]*$/, "", dir)
        while (inc ~ /^\.\.\//) { sub(/^\.\.\//, "", inc); sub(/\/?[^\/]*$/, "", dir) }
        inc = (dir == "" ? inc : dir "/" inc)
      }
      from = unit(file); to = unit(inc)
      if (from == "" || to == "" || from == to) next
      if (layer[to] + 0 >= layer[from] + 0) print file " -> " inc " (" from " " layer[from] " -> " to " " layer[to] ")"
    }' | sort -u)"

if [[ "${1:-}" == "--list" ]]; then
  sed -E 's/ \(.*//' <<<"$found"
  exit 0
fi

known="$(grep -vE '^[[:space:]]*(#|$)' scripts/layer-exceptions.txt 2>/dev/null | sort -u || true)"
status=0
while IFS= read -r line; do
  [[ -n "$line" ]] || continue
  if ! grep -qxF "${line%% (*}" <<<"$known"; then
    echo "include points up: $line" >&2; status=1
  fi
done <<<"$found"
while IFS= read -r line; do
  [[ -n "$line" ]] || continue
  if ! grep -qF "$line (" <<<"$found"; then
    echo "no longer occurs, remove it from scripts/layer-exceptions.txt: $line" >&2; status=1
  fi
done <<<"$known"
[[ $status -eq 0 ]] && echo "check-layers: every include points down the layer table"
exit $status

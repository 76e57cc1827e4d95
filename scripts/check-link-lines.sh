#!/usr/bin/env bash
# Fails when a static library appears more than once on a link line of the build in $1
# (default build/): libraries that need each other would then hide a cycle between layers.
set -euo pipefail
dir="${1:-$(dirname "$0")/../build}"
ninja -C "$dir" -t commands | python3 -c '
import collections, sys
bad = 0
for line in sys.stdin:
    words = line.split()
    if "-o" not in words:
        continue
    counts = collections.Counter(w for w in words if w.endswith(".a"))
    twice = sorted(w.rsplit("/", 1)[-1] for w, n in counts.items() if n > 1)
    if twice:
        bad += 1
        print("check-link-lines: %s links %s more than once" % (words[words.index("-o") + 1], ", ".join(twice)))
sys.exit(1 if bad else 0)
'
echo "check-link-lines: no static library is linked twice"

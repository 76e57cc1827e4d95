#!/usr/bin/env bash
# Fails when a test waits for a task to end without a deadline (`while (task->IsRunning())
# sleep …`): a stuck task would then hang its program until CTest's limit instead of
# failing in seconds. Tests wait with testcommon::RunTaskToEnd or WaitFor
# (tests/common/ThreadWait.h), or name their own deadline in the loop's condition.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# A loop on IsRunning passes when its line or the two after it name a deadline.
found="$(python3 - <<'EOF2'
import pathlib, re
loop = re.compile(r"while\s*\(.*IsRunning\(")
deadline = re.compile(r"deadline|limit|steady_clock")
for path in sorted(pathlib.Path("tests").rglob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    lines = path.read_text(errors="replace").splitlines()
    for i, line in enumerate(lines):
        if loop.search(line) and not any(deadline.search(l) for l in lines[i:i + 3]):
            print("%s:%d: %s" % (path, i + 1, line.strip()))
EOF2
)"
if [[ -n "$found" ]]; then
  echo "check-test-waits: a test waits for a task without a deadline (use testcommon::RunTaskToEnd):" >&2
  sed 's/^/  /' <<<"$found" >&2
  exit 1
fi
echo "check-test-waits: every test wait for a task has a deadline"

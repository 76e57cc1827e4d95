#!/usr/bin/env bash
# Fails when a test waits without a deadline: a stuck task, thread or child process would
# then hang its program until CTest's limit instead of failing in seconds with a message.
# Flagged in tests/ (comments and strings do not count, so a comment cannot excuse a loop):
#   - a loop that waits (its body sleeps, yields or pauses, or its condition asks
#     IsRunning) unless its condition names a deadline (`deadline`, `limit`, a clock);
#     tests wait with testcommon::RunTaskToEnd or WaitFor (tests/common/ThreadWait.h);
#   - `waitpid(…, 0)`, which blocks until the child ends: testcommon::WaitChild;
#   - `read(` on a pipe (one made by pipe() or ForkWithPipe in the same file), which
#     blocks until the child writes: testcommon::ReadReport or ReadUntilClosed
#     (tests/common/ChildProcess.h, where those waits are written once, is not read).
# A child that waits for the signal ending it (`for (;;) pause();`) waits for nothing else.
#   scripts/check-test-waits.sh [ROOT]   check the tests below ROOT (default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}"
found="$(python3 - <<'EOF2'
import pathlib, re

# Comments, raw strings, strings and character literals (a quote after a digit separates
# digits: 100'000).
literal = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|(?<![0-9A-Fa-f])\'(?:\\.|[^\'\\\n])*\'', re.S)

def strip(text):
    """The code without comments, string and character literals; lines are kept."""
    def blank(m):
        t = m.group(0)
        kept = "\n" * t.count("\n")
        return kept if t[0] == "/" else '""' + kept
    return literal.sub(blank, text)

def strip_calls(body):
    """The body with each wait call's arguments taken out, so that only what else it does remains."""
    out = body
    for m in reversed(list(waits.finditer(body))):
        end = closing(body, m.end() - 1, "(", ")")
        out = out[:m.start()] + out[end:]
    return out

def closing(code, i, open_, close):
    """The index just past the bracket closing the one at code[i]."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == open_:
            depth += 1
        elif code[j] == close:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(code)

waits = re.compile(r"(?:\b[\w:]*::)?\b(usleep|sleep|sleep_for|sleep_until|nanosleep|sched_yield|yield|pause|SafeYield|Yield)\s*\(")
deadline = re.compile(r"deadline|limit|steady_clock|system_clock|\bnow\s*\(", re.I)
loop = re.compile(r"\b(while|for)\s*\(")
blocking_wait = re.compile(r"\bwaitpid\s*\(")
raw_read = re.compile(r"(?<![\w.>])(?:::)?read\s*\(\s*([A-Za-z_][\w.]*)(\s*\[\s*0\s*\])?")
made_pipe = re.compile(r"\bpipe2?\s*\(\s*([A-Za-z_]\w*)|ForkWithPipe\s*\(.*?,\s*&\s*([A-Za-z_]\w*)\s*\)", re.S)

for path in sorted(pathlib.Path("tests").rglob("*")):
    if path.suffix not in (".cpp", ".h") or path.as_posix() == "tests/common/ChildProcess.h":
        continue
    code = strip(path.read_text(errors="replace"))
    line_of = lambda i: code.count("\n", 0, i) + 1
    shown = lambda i: code.splitlines()[line_of(i) - 1].strip()
    found = set()
    for m in loop.finditer(code):
        head_end = closing(code, m.end() - 1, "(", ")")
        head = code[m.end():head_end - 1]
        cond = head.split(";")[1] if m.group(1) == "for" and head.count(";") == 2 else head
        rest = code[head_end:].lstrip()
        if rest.startswith("{"):
            body = rest[:closing(rest, 0, "{", "}")]
        else:
            body = rest.split(";", 1)[0]
        if m.group(1) == "for" and head.count(";") != 2:
            continue  # a range: as long as what it walks
        if cond.strip() in ("", "true", "1") and re.fullmatch(r"\s*pause\s*\(\s*\)\s*", body.strip("{} ;\n")):
            continue  # waits for the signal that ends the child
        init = re.match(r"\s*[\w:<>]+\s+([A-Za-z_]\w*)\s*=", head) if m.group(1) == "for" else None
        step = re.search(r"(?:\+\+\s*([A-Za-z_]\w*)|([A-Za-z_]\w*)\s*\+\+)", head.split(";")[2]) if m.group(1) == "for" else None
        counter = (init and init.group(1)) or (step and (step.group(1) or step.group(2)))
        if counter and re.search(r"\b%s\s*<" % counter, cond):
            continue  # counted: so many rounds of a bounded step
        # A loop that only waits (its body holds nothing but waits), or one that waits for a task.
        only_waits = waits.search(body) and not re.sub(r"[{};\s]", "", waits.sub("", strip_calls(body)))
        if (only_waits or "IsRunning" in cond) and not deadline.search(cond) and not deadline.search(body):
            found.add((line_of(m.start()), "waits in a loop without a deadline"))
    for m in blocking_wait.finditer(code):
        args = code[m.end():closing(code, m.end() - 1, "(", ")") - 1]
        if args.split(",")[-1].strip() == "0":
            found.add((line_of(m.start()), "waitpid(…, 0) blocks until the child ends (testcommon::WaitChild)"))
    pipes = {a or b for a, b in made_pipe.findall(code)}
    for m in raw_read.finditer(code):
        fd = m.group(1)
        if fd in pipes or fd.split(".")[-1] in ("out", "readEnd", "report", "reportEnd"):
            found.add((line_of(m.start()), "read( on a pipe blocks until the child writes (testcommon::ReadReport)"))
    for n, why in sorted(found):
        print("%s:%d: %s: %s" % (path, n, why, code.splitlines()[n - 1].strip()))
EOF2
)"
if [[ -n "$found" ]]; then
  echo "check-test-waits: a test waits without a deadline:" >&2
  sed 's/^/  /' <<<"$found" >&2
  exit 1
fi
echo "check-test-waits: every wait of a test for a task, a thread or a child process has a deadline"

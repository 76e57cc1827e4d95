#!/usr/bin/env bash
# Fails when a test waits without a deadline: a stuck task, thread or child process would
# then hang its program until CTest's limit instead of failing in seconds with a message.
# Flagged in tests/ (comments and strings do not count, so a comment cannot excuse a loop):
#   - a loop that waits (its body sleeps, yields or pauses, or its condition asks
#     IsRunning) unless its condition names a deadline (`deadline`, `limit`, a clock);
#     tests wait with testcommon::RunTaskToEnd or WaitFor (tests/common/ThreadWait.h);
#   - `waitpid(…, 0)`, which blocks until the child ends: testcommon::WaitChild;
#   - a loop on a flag that another thread sets: one that spins (its body is empty), or
#     one whose condition is a flag its own body never changes and whose body sleeps
#     (a flag named as an order to stop, `stop`, `quit`, is the test's own to give);
#   - a loop whose condition waits a while each round (`while (f.wait_for(1ms) != ready)`);
#   - `read(` on a pipe (one made by pipe() or ForkWithPipe in the same file), which
#     blocks until the child writes: testcommon::ReadReport or ReadUntilClosed
#     (tests/common/ChildProcess.h, where those waits are written once, is not read, nor
#     the watchdog that ends a hanging program, tests/common/Watchdog.cpp);
#   - a wait on a condition variable, a future, a latch or an atomic without a deadline
#     (`.wait(`, pthread_cond_wait, sem_wait): wait_for, or testcommon::WaitReleased;
#   - `poll(…, -1)`, `epoll_wait(…, -1)`, `ppoll(…, NULL, …)` and `select(…, NULL)`, which
#     wait for ever for a descriptor.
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

def opening_of(code, i):
    """The index of the brace opening the one closing at code[i]."""
    depth = 0
    for j in range(i, -1, -1):
        if code[j] == "}":
            depth += 1
        elif code[j] == "{":
            depth -= 1
            if depth == 0:
                return j
    return 0

def arguments(code, i):
    """The top-level arguments of the call whose "(" is at code[i]."""
    end = closing(code, i, "(", ")")
    args, depth, start = [], 0, i + 1
    for j in range(i + 1, end - 1):
        if code[j] in "([{":
            depth += 1
        elif code[j] in ")]}":
            depth -= 1
        elif code[j] == "," and depth == 0:
            args.append(code[start:j].strip())
            start = j + 1
    args.append(code[start:end - 1].strip())
    return args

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
# A loop that does nothing while its condition is false: it spins until another thread acts.
spin = re.compile(r"[{};\s]*(?:continue\s*;|(?:_mm_pause|__builtin_ia32_pause|cpu_relax)\s*\(\s*\)\s*;|[{};\s])*")
# A condition that only reads a flag: `!done`, `ready.load()`, `page.m_done == false` …
flag_cond = re.compile(r"\s*!?\s*\(?\s*((?:[A-Za-z_]\w*\s*(?:\.|->)\s*)*([A-Za-z_]\w*))"
                       r"(?:\s*(?:\.|->)\s*load\s*\([^()]*\))?\s*\)?\s*(?:(?:==|!=)\s*(?:true|false|0|1|nullptr))?\s*")
stop_flag = re.compile(r"stop|quit|cancel|finish|shut|exit|end", re.I)
unbounded = [
    # (call, argument index (from the end when negative), values that mean "for ever")
    ("poll", -1, {"-1"}), ("epoll_wait", -1, {"-1"}), ("epoll_pwait", 3, {"-1"}),
    ("ppoll", 2, {"nullptr", "NULL", "0"}), ("select", 4, {"nullptr", "NULL", "0"}),
]
unbounded_call = re.compile(r"(?<![\w.>])(?:::)?(%s)\s*\(" % "|".join(c for c, _, _ in unbounded))
# A condition that waits a while each round (`while (f.wait_for(1ms) != ready)`,
# `while (graph.WaitForCompletion(10) != EC_COMPLETE)`) waits as long as the loop runs.
cond_wait = re.compile(r"\b(?:wait_for|wait_until|Wait\w*)\s*\(")
cv_wait = re.compile(r"(?:\.|->)\s*wait\s*\(|\b(?:pthread_cond_wait|sem_wait)\s*\(")
deadline = re.compile(r"deadline|limit|steady_clock|system_clock|\bnow\s*\(", re.I)
loop = re.compile(r"\b(while|for)\s*\(")
blocking_wait = re.compile(r"\bwaitpid\s*\(")
raw_read = re.compile(r"(?<![\w.>])(?:::)?read\s*\(\s*([A-Za-z_][\w.]*)(\s*\[\s*0\s*\])?")
made_pipe = re.compile(r"\bpipe2?\s*\(\s*([A-Za-z_]\w*)|ForkWithPipe\s*\(.*?,\s*&\s*([A-Za-z_]\w*)\s*\)", re.S)

for path in sorted(pathlib.Path("tests").rglob("*")):
    if path.suffix not in (".cpp", ".h") or path.as_posix() in ("tests/common/ChildProcess.h", "tests/common/Watchdog.cpp"):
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
        before = code[:m.start()].rstrip()
        tail_of_do = m.group(1) == "while" and before.endswith("}")
        if tail_of_do:
            # `do { … } while (…);`: the body is the block before.
            opening = opening_of(code, len(before) - 1)
            if not re.search(r"\bdo\s*$", code[:opening]):
                tail_of_do = False
        if tail_of_do:
            body = code[opening:len(before)]
        elif rest.startswith("{"):
            body = rest[:closing(rest, 0, "{", "}")]
        else:
            body = rest.split(";", 1)[0] + ";"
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
        if deadline.search(cond) or deadline.search(body):
            continue
        if only_waits or "IsRunning" in cond or cond_wait.search(cond):
            found.add((line_of(m.start()), "waits in a loop without a deadline"))
            continue
        mf = flag_cond.fullmatch(cond)
        if not mf or cond.strip() in ("", "true", "1"):
            continue
        flag = mf.group(2)
        changed = re.search(r"(?:\+\+|--)\s*%s\b|\b%s\s*(?:[-+*/|&^]?=(?!=)|\+\+|--|(?:\.|->)\s*(?:store|exchange|fetch_\w+)\s*\()"
                            % (flag, flag), body)
        if spin.fullmatch(body) and not tail_of_do:
            found.add((line_of(m.start()), "spins on a flag without a deadline"))
        elif not changed and waits.search(body) and not stop_flag.search(flag):
            found.add((line_of(m.start()), "waits for a flag in a loop without a deadline"))
    for m in blocking_wait.finditer(code):
        args = code[m.end():closing(code, m.end() - 1, "(", ")") - 1]
        if args.split(",")[-1].strip() == "0":
            found.add((line_of(m.start()), "waitpid(…, 0) blocks until the child ends (testcommon::WaitChild)"))
    for m in cv_wait.finditer(code):
        found.add((line_of(m.start()), "waits without a deadline (wait_for; testcommon::WaitReleased for a held fake)"))
    for m in unbounded_call.finditer(code):
        call = m.group(1)
        args = arguments(code, m.end() - 1)
        index = next(i for c, i, _ in unbounded if c == call)
        forever = next(v for c, _, v in unbounded if c == call)
        if len(args) > (index if index >= 0 else -index - 1) and args[index] in forever:
            found.add((line_of(m.start()), "%s( waits for ever (give it a timeout)" % call))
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

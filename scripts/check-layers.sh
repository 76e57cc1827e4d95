#!/usr/bin/env bash
# Checks the layer table in docs/architecture.md against the program's sources (tests,
# benchmarks and fuzz targets sit above everything and are not read). Fails
#   - when a source file lies in a folder the table does not name;
#   - when an #include between folders points up the table ("..." and <...> alike; a
#     folder may include only folders on lines above its own);
#   - when a header declares a class ahead (`class X;`) that only a higher layer defines:
#     a lower layer naming a higher one's type reaches up as surely as an include does;
#   - when an entry of scripts/layer-exceptions.txt no longer occurs;
#   - when a resource id name (IDS_…, IDD_…, IDC_…, ID_…, IDB_…, IDR_…, IDI_…) is defined
#     more than once, tests included: each id has one home, the ids header of the lowest
#     layer that uses it, and every other file includes that header.
#   scripts/check-layers.sh [ROOT]         check the tree at ROOT (default: this checkout)
#   scripts/check-layers.sh --list [ROOT]  print every finding in the exceptions' form
set -euo pipefail
list=0
if [[ "${1:-}" == "--list" ]]; then list=1; shift; fi
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

# Git's list of files where the root is a checkout of its own, else every file below it
# (a scratch copy, a source archive).
if [[ "$(git rev-parse --show-toplevel 2>/dev/null || true)" == "$(pwd -P)" ]]; then
  files="$(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.c')"
else
  files="$(find . -path './build*' -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print | sed 's#^\./##')"
fi

LIST="$list" python3 - "$files" <<'EOF'
import os, re, sys

all_files = [f for f in sys.argv[1].split("\n") if f]
files = [f for f in all_files if not re.match(r"(tests|bench|fuzz)/", f)]
listing = os.environ["LIST"] == "1"

text = open("docs/architecture.md", encoding="utf-8").read()
m = re.search(r"^<!-- layers -->$(.*?)^<!-- /layers -->$", text, re.S | re.M)
layer = {}
for line in (m.group(1).splitlines() if m else []):
    f = line.split()
    if f and f[0].isdigit():
        for u in f[1:]:
            layer[u] = int(f[0])
if not layer:
    sys.exit("check-layers: no layer table in docs/architecture.md")

def unit(path):
    """The folder of the table a path lies in ("" when none): the longest entry that prefixes it."""
    best = ""
    for u in layer:
        if path.startswith(u + "/") and len(u) > len(best):
            best = u
    return best

known_files = set(files)
findings = []

# Every folder that holds sources has its place in the table.
for d in sorted({os.path.dirname(f) for f in files if not unit(f)}):
    findings.append("folder not in the layer table: %s" % (d or "."))

include = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
forward = re.compile(r"^\s*(?:class|struct)\s+([A-Za-z_]\w*)\s*;")
# A class defined at namespace scope: `class [ATTR] Name [final] : …` or `{`, or the name
# alone at the end of the line (its brace on the next); `enum class` is no class.
definition = re.compile(r"^\s*(?:template\s*<.*>\s*)?(?<!enum )(?:class|struct)\s+(?:[A-Z_][A-Z0-9_]*\s+)?"
                        r"([A-Za-z_]\w*)\s*(?:final\s*)?(?::(?!:)|\{|$)")

defined = {}     # class name -> units of the headers defining it
forwards = []    # (file, unit, name)
sources = {}  # file -> its lines, each file read once
for f in all_files:
    try:
        sources[f] = open(f, encoding="utf-8", errors="replace").read().splitlines()
    except OSError:
        pass

for f in files:
    u = unit(f)
    lines = sources.get(f)
    if lines is None:
        continue
    header = f.endswith((".h", ".hpp"))
    scopes = []  # the open braces: True for a namespace's (or extern "C"'s), False for any other
    for line in lines:
        at_namespace_scope = all(scopes)
        code = re.sub(r'"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'', "", line.split("//")[0])
        for ch in code:
            if ch == "{":
                scopes.append(bool(re.search(r"\bnamespace\b|\bextern\s*$", code.split("{")[0])))
            elif ch == "}" and scopes:
                scopes.pop()
        mi = include.match(line)
        if mi:
            kind, inc = mi.groups()
            if kind == '"':
                if inc.startswith("../"):  # relative to the including file
                    d = os.path.dirname(f)
                    while inc.startswith("../"):
                        inc, d = inc[3:], os.path.dirname(d)
                    inc = os.path.join(d, inc) if d else inc
                elif os.path.join(os.path.dirname(f), inc) in known_files:
                    inc = os.path.join(os.path.dirname(f), inc)
            elif inc not in known_files:  # a system header
                continue
            to = unit(inc)
            if u and to and to != u and layer[to] >= layer[u]:
                findings.append("%s -> %s (%s %d -> %s %d)" % (f, inc, u, layer[u], to, layer[to]))
            continue
        if not header or not u or not at_namespace_scope:
            continue
        mf = forward.match(line)
        if mf:
            forwards.append((f, u, mf.group(1)))
            continue
        md = definition.match(line)
        if md and not line.rstrip().endswith(";"):
            defined.setdefault(md.group(1), set()).add(u)

for f, u, name in forwards:
    where = defined.get(name, set())
    # Only a class that the declaring layer and all below it never define reaches up.
    if where and all(layer[w] > layer[u] for w in where):
        w = min(where, key=lambda x: layer[x])
        findings.append("%s declares class %s (%s %d -> %s %d)" % (f, name, u, layer[u], w, layer[w]))

# Resource ids: `#define NAME value`, or `NAME = value` in a constant, an enum or a class.
id_name = r"(ID[A-Z]?_[A-Z0-9_]+)"
id_define = re.compile(r"^\s*#\s*define\s+" + id_name + r"\s+\S")
id_assign = re.compile(r"(?<![\w.>:])" + id_name + r"\s*=(?!=)")
id_defined = {}  # name -> "file:line" of each definition
for f, lines in sources.items():
    for n, line in enumerate(lines, 1):
        if "ID" not in line:
            continue
        code = re.sub(r'"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'', "", line.split("//")[0])
        md = id_define.match(code)
        names = [md.group(1)] if md else [m.group(1) for m in id_assign.finditer(code)]
        for name in names:
            id_defined.setdefault(name, []).append("%s:%d" % (f, n))
for name, where in id_defined.items():
    if len(where) > 1:
        findings.append("resource id %s defined %d times (%s)" % (name, len(where), ", ".join(where)))

findings = sorted(set(findings))
if listing:
    for x in findings:
        print(re.sub(r" \(.*", "", x))
    sys.exit(0)

known = set()
try:
    for line in open("scripts/layer-exceptions.txt", encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            known.add(line)
except OSError:
    pass
status = 0
for x in findings:
    if re.sub(r" \(.*", "", x) not in known:
        print("check-layers: " + x, file=sys.stderr)
        status = 1
for k in sorted(known):
    if not any(re.sub(r" \(.*", "", x) == k for x in findings):
        print("check-layers: no longer occurs, remove it from scripts/layer-exceptions.txt: " + k, file=sys.stderr)
        status = 1
if status == 0:
    print("check-layers: every source folder is in the layer table, every include and declaration points down it,"
          " and every resource id is defined once")
sys.exit(status)
EOF

#!/usr/bin/env bash
# Checks the layer table in docs/architecture.md against the program's sources (tests,
# benchmarks and fuzz targets sit above everything and are not read). Fails
#   - when a source file lies in a folder the table does not name;
#   - when an #include between folders points up the table ("..." and <...> alike; a
#     folder may include only folders on lines above its own);
#   - when a file names a class that only a higher layer defines (`class X;` at namespace
#     scope, in a header or a source, or `class X*` in a declaration): a lower layer naming
#     a higher one's type reaches up as surely as an include does. Classes are told apart
#     by their namespaces: `namespace a { class X; }` is not the X of namespace b;
#   Directives are read as the preprocessor reads them (continued lines joined, comments
#   gone, `..` in paths resolved), and sources of every kind (.cc, .inl …) count.
#   - when an entry of scripts/layer-exceptions.txt no longer occurs;
#   - when a resource id name (IDS_…, IDD_…, IDC_…, ID_…, IDB_…, IDR_…, IDI_…) is defined
#     more than once, tests included: each id has one home, the ids header of the lowest
#     layer that uses it, and every other file includes that header.
#   scripts/check-layers.sh [ROOT]         check the tree at ROOT (default: this checkout)
#   scripts/check-layers.sh --list [ROOT]  print every finding in the exceptions' form
#   scripts/check-layers.sh --build BUILD [ROOT]
#                                          check what the compiler and the linker saw in the
#                                          build at BUILD (run after the build):
#     - every file an object of a folder really included (the compiler's dependency
#       files, `ninja -t deps`) lies in that folder or one of a lower layer: an include
#       through a macro, a `..` path or a split directive counts as the compiler read it,
#       and a header the build made counts for the folder that made it;
#     - every target of a folder depends (links, or is built after) only on targets of
#       folders of lower layers (CMake's target graph, from its file API);
#     - every symbol a library or program of a folder leaves undefined (weak ones too)
#       that the build's own libraries or programs define is defined in that folder or a
#       lower one (an `extern` declaration of a higher layer's function, or of a function
#       only a program defines, reaches up without an include).
set -euo pipefail
list=0
if [[ "${1:-}" == "--list" ]]; then list=1; shift; fi
if [[ "${1:-}" == "--build" ]]; then
  build="$(cd "${2:?build folder}" && pwd -P)"
  root="$(cd "${3:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd -P)"
  cd "$root"
  # The target graph comes from CMake's file API: ask for it, and where no answer is there
  # yet let CMake give one (each later run of CMake in the build renews it).
  query="$build/.cmake/api/v1/query/codemodel-v2"
  if [[ ! -e "$query" ]] || ! compgen -G "$build/.cmake/api/v1/reply/index-*.json" >/dev/null; then
    mkdir -p "$(dirname "$query")" && : >"$query"
    cmake "$build" >/dev/null
  fi
  deps="$(mktemp)"
  trap 'rm -f "$deps"' EXIT
  ninja -C "$build" -t deps >"$deps"
  files=""
else
  root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
  cd "$root"

  # Git's list of files where the root is a checkout of its own, else every file below it
  # (a scratch copy, a source archive).
  patterns=('*.h' '*.hpp' '*.hh' '*.hxx' '*.inl' '*.ipp' '*.tcc' '*.cpp' '*.cc' '*.cxx' '*.c')
  if [[ "$(git rev-parse --show-toplevel 2>/dev/null || true)" == "$(pwd -P)" ]]; then
    files="$(git ls-files -- "${patterns[@]}")"
  else
    files="$(find . -path './build*' -prune -o -type f \( -name '*.h' $(printf -- "-o -name %s " "${patterns[@]:1}") \) -print | sed 's#^\./##')"
  fi
fi
LIST="$list" BUILD="${build:-}" DEPS="${deps:-}" python3 - "$files" <<'EOF'
import glob, json, os, re, subprocess, sys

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

def check_build(build, deps):
    root = os.getcwd()
    above = ("tests", "bench", "fuzz")  # above every layer

    def built_unit(path):
        """The folder of the table (or tests, bench, fuzz) a path lies in, "" when none."""
        best = ""
        for u in list(layer) + list(above):
            if (path + "/").startswith(u + "/") and len(u) > len(best):
                best = u
        return best

    def reaches_up(u, w):
        """Whether folder u using folder w reaches up the table (or sideways along a line)."""
        if not u or not w or u == w or u in above:
            return False
        return w in above or layer[w] >= layer[u]

    def name(u):
        return "%s %s" % (u, layer.get(u, "above the layers"))

    def included_unit(p):
        """The folder of the table a file the compiler read belongs to, "" when none. A file
        the build made (a header configured or generated into the build folder) belongs to the
        folder whose part of the build folder holds it, or else to the folder its path within
        the build folder names from some point on (an include folder `generated/` holding
        `high/Config.h`, included as <high/Config.h>)."""
        p = os.path.realpath(p if os.path.isabs(p) else os.path.join(build, p))
        if p.startswith(build + "/"):
            rel = os.path.relpath(p, build)
            if "/CMakeFiles/" in "/" + rel:
                return built_unit(("/" + rel).split("/CMakeFiles/")[0].lstrip("/"))
            parts = rel.split("/")
            for i in range(len(parts) - 1):
                w = built_unit("/".join(parts[i:]))
                if w:
                    return w
            return ""
        if not p.startswith(root + "/"):
            return ""
        return built_unit(os.path.relpath(p, root))

    def shown(p):
        """A path as the findings give it: relative to the source tree, or to the build folder."""
        p = os.path.realpath(p if os.path.isabs(p) else os.path.join(build, p))
        for base, prefix in ((build, "<build>/"), (root, "")):
            if p.startswith(base + "/"):
                return prefix + os.path.relpath(p, base)
        return p

    findings = set()

    # What the compiler read: each object's dependency list; the object belongs to the folder
    # of the CMakeLists that made its target.
    u = ""
    for line in open(deps, encoding="utf-8", errors="replace"):
        if not line.startswith(" "):
            m = re.match(r"(.*?): #deps", line)
            obj = m.group(1) if m else ""
            u = built_unit(obj.split("/CMakeFiles/")[0]) if "/CMakeFiles/" in obj else ""
            continue
        if not u or u in above:
            continue
        w = included_unit(line.strip())
        if reaches_up(u, w):
            findings.add("%s included %s (%s -> %s)" % (obj, shown(line.strip()), name(u), name(w)))

    # The target graph.
    reply = os.path.join(build, ".cmake/api/v1/reply")
    index = json.load(open(max(glob.glob(os.path.join(reply, "index-*.json")), key=os.path.getmtime)))
    model = json.load(open(os.path.join(reply, index["reply"]["codemodel-v2"]["jsonFile"])))
    targets = {}
    for t in model["configurations"][0]["targets"]:
        targets[t["id"]] = json.load(open(os.path.join(reply, t["jsonFile"])))
    for t in targets.values():
        u = built_unit(t["paths"]["source"])
        for d in t.get("dependencies", []):
            dep = targets.get(d["id"])
            w = built_unit(dep["paths"]["source"]) if dep else ""
            if reaches_up(u, w):
                findings.add("target %s depends on %s (%s -> %s)" % (t["name"], dep["name"], name(u), name(w)))

    # What the linker resolves: the symbols each library or program leaves open (weak ones
    # too: a weak call reaches the definition wherever one is linked), against the folders
    # whose libraries or programs define them. A program counts with what its own objects
    # define (not with what it was linked from: the libraries, the compiler's runtime).
    def symbols(paths, strong_only=False):
        defined, undefined = set(), set()
        for path in paths:
            shared = path.endswith(".so")
            out = subprocess.run(["nm", "-P"] + (["-D"] if shared else []) + [path], capture_output=True, text=True).stdout
            for line in out.splitlines():
                f = line.split()
                if len(f) < 2 or line.endswith(":"):
                    continue
                if f[1] in ("U", "w", "v"):
                    undefined.add(f[0])
                elif f[1] in ("TDBRG" if strong_only else "TDBRGVWiu"):
                    defined.add(f[0])
        return defined, undefined

    defines = {}   # symbol -> folders whose libraries or programs define it
    opens = []     # (target, folder, symbols it leaves undefined)
    for t in targets.values():
        if t["type"] not in ("SHARED_LIBRARY", "STATIC_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY", "EXECUTABLE"):
            continue
        u = built_unit(t["paths"]["source"])
        if not u:
            continue
        for a in t.get("artifacts", []):
            path = a["path"] if os.path.isabs(a["path"]) else os.path.join(build, a["path"])
            if not os.path.exists(path):
                continue
            defined, undefined = symbols([path])
            if t["type"] == "EXECUTABLE":
                # Its own functions (strong ones: its weak copies of templates and inline
                # functions are the libraries' too); main is every program's.
                objects = glob.glob(os.path.join(build, t["paths"]["build"], "CMakeFiles", t["name"] + ".dir", "**", "*.o"),
                                    recursive=True)
                defined = symbols(objects, strong_only=True)[0] - {"main"}
            for s in defined:
                defines.setdefault(s, set()).add(u)
            if u not in above:
                opens.append((t["name"], u, undefined))
    for target, u, undefined in opens:
        for s in undefined:
            where = defines.get(s)
            if where and u not in where and all(reaches_up(u, w) for w in where):
                w = min(where, key=lambda x: layer.get(x, 99))
                findings.add("target %s uses %s (%s -> %s)" % (target, s, name(u), name(w)))

    for x in sorted(findings):
        print("check-layers: " + x, file=sys.stderr)
    if findings:
        sys.exit(1)
    print("check-layers: every file the compiler read, every target dependency and every symbol the linker resolves"
          " points down the layer table")
    sys.exit(0)

if os.environ["BUILD"]:
    check_build(os.environ["BUILD"], os.environ["DEPS"])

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
named = re.compile(r"(?<!enum\s)(?<!\w)(?:class|struct)\s+([A-Za-z_]\w*)\s*([;*&)])")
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
    if f not in sources:
        continue
    # As the preprocessor reads it: continued lines joined, block comments gone.
    lines = re.sub(r"/\*.*?\*/", " ", re.sub(r"\\\n", "", "\n".join(sources[f])), flags=re.S).splitlines()
    header = f.endswith((".h", ".hpp", ".hh", ".hxx", ".inl", ".ipp", ".tcc"))
    # The open braces: a namespace's name ("" for extern "C" and an inline namespace, which
    # add no name of their own), None for any other brace.
    scopes = []
    for line in lines:
        at_namespace_scope = all(x is not None for x in scopes)
        namespace = "::".join(x for x in scopes if x)
        code = re.sub(r'"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'', "", line.split("//")[0])
        at = 0
        states = [(0, namespace, at_namespace_scope)]  # (column, namespace, at namespace scope) as the line goes on
        for i, ch in enumerate(code):
            if ch in "{}":
                states.append((i, "::".join(x for x in scopes if x), all(x is not None for x in scopes)))
            if ch == "{":
                opened = code[at:i]
                mn = re.search(r"\b(inline\s+)?namespace\s*([\w:]*)\s*(?:\[\[.*\]\]\s*)?$", opened)
                if mn:
                    scopes.append("" if mn.group(1) else (mn.group(2) or "(anonymous)"))
                else:
                    scopes.append("" if re.search(r"\bextern\s*$", opened) else None)
                at = i + 1
            elif ch == "}" and scopes:
                scopes.pop()
                at = i + 1
            elif ch == ";":
                at = i + 1
            if ch in "{}":
                states[-1] = (i + 1, "::".join(x for x in scopes if x), all(x is not None for x in scopes))
        mi = include.match(line)
        if mi:
            kind, inc = mi.groups()
            beside = os.path.normpath(os.path.join(os.path.dirname(f), inc))
            if kind == '"' and beside in known_files:
                inc = beside  # found beside the including file first, as the compiler does
            else:
                inc = os.path.normpath(inc)
                if kind == "<" and inc not in known_files:  # a system header
                    continue
            to = unit(inc)
            if u and to and to != u and layer[to] >= layer[u]:
                findings.append("%s -> %s (%s %d -> %s %d)" % (f, inc, u, layer[u], to, layer[to]))
            continue
        if not u:
            continue
        # A class named where it is not defined: `class X;` anywhere, `class X*` in a declaration.
        # In the namespace open where the name stands (`namespace n { class X; }` declares n::X).
        for mn in named.finditer(code):
            _, here, at_scope = [x for x in states if x[0] <= mn.start()][-1]
            if mn.group(2) != ";" or at_scope:  # a nested class is the class's own
                forwards.append((f, u, mn.group(1), here, mn.group(2) == ";"))
        if not header or not at_namespace_scope:
            continue
        mf = forward.match(line)
        if mf:
            forwards.append((f, u, mf.group(1), namespace, True))
            continue
        md = definition.match(line)
        if md and not line.rstrip().endswith(";"):
            defined.setdefault("::".join(x for x in [namespace, md.group(1)] if x), set()).add(u)

# What each file declares ahead itself, by its full name.
declared = {(f, "::".join(x for x in [namespace, name] if x)) for f, u, name, namespace, declares in forwards if declares}

def meant(f, name, namespace, declares):
    """The class a name in `namespace` of file f means: `class X;` declares X there; `class X*`
    means the X of the innermost enclosing namespace that has one (as name lookup finds it)."""
    if declares:
        return "::".join(x for x in [namespace, name] if x)
    parts = namespace.split("::") if namespace else []
    for n in range(len(parts), -1, -1):
        q = "::".join(parts[:n] + [name])
        if q in defined or (f, q) in declared:
            return q
    return name

for f, u, name, namespace, declares in forwards:
    where = defined.get(meant(f, name, namespace, declares), set())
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

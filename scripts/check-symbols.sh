#!/usr/bin/env bash
# Fails when a function or object is defined (strong) by more than one shared library of
# the build in $1 (default build/), or by a program and a shared library: two copies of one definition in a process are bound
# at random by the loader and each keeps state of its own. The entries every component
# library must export (the class table's DllGetClassObject and its kind) are meant to be
# there once per library. Fails too when a component library exports a function that no
# program or library of the product calls, unless it is marked as exported for the tests.
set -euo pipefail
dir="${1:-$(dirname "$0")/../build}"
shopt -s nullglob
libs=("$dir"/lib/*.so)
((${#libs[@]})) || { echo "check-symbols: no shared libraries in $dir/lib" >&2; exit 2; }
# Strong definitions only: weak ones (inline functions, templates) and unique globals are
# merged by the loader by design.
twice="$(for lib in "${libs[@]}"; do
  nm -D --defined-only "$lib" | awk -v lib="${lib##*/}" '$2 ~ /^[TDBRG]$/ { print $3, lib }'
done | awk '
  $1 ~ /^(DllGetClassObject|DllCanUnloadNow|DllRegisterServer|DllUnregisterServer|_init|_fini|_edata|_end|__bss_start)$/ { next }
  { where[$1] = where[$1] " " $2; n[$1]++ }
  END { for (s in n) if (n[s] > 1) print s ":" where[s] }' | sort)"
# A program that links a static library that a shared library it loads holds too has two
# copies of each of its functions, and the library's calls may bind to the program's copy:
# a program's strong definitions (its whole symbol table, less the copies the linker makes
# of a library's variables) must not be exported by a library it needs, or by a component
# library where it needs the class table.
in_program="$(python3 - "$dir" <<'EOF'
import os, re, subprocess, sys
d = sys.argv[1]
run = lambda *a: subprocess.run(a, capture_output=True, text=True).stdout
skip = {"main", "_start", "_init", "_fini", "_edata", "_end", "__bss_start", "_IO_stdin_used", "__data_start",
        "data_start", "__dso_handle", "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
        "DllUnregisterServer"}
libs = sorted(f for f in os.listdir(d + "/lib") if f.endswith(".so"))
needed = {l: re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]", run("readelf", "-dW", d + "/lib/" + l)) for l in libs}
exports = {}
components = set()
for l in libs:
    for line in run("nm", "-D", "--defined-only", d + "/lib/" + l).splitlines():
        f = line.split()
        if len(f) == 3 and f[1] in "TDBRG":
            exports.setdefault(l, set()).add(f[2])
            if f[2] == "DllGetClassObject":
                components.add(l)
for name in sorted(os.listdir(d + "/bin")):
    prog = d + "/bin/" + name
    with open(prog, "rb") as fh:
        if not os.path.isfile(prog) or fh.read(4) != b"\x7fELF":
            continue
    elf = run("readelf", "-dW", prog)
    loads, todo = set(), re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]", elf)
    while todo:
        l = todo.pop()
        if l in needed and l not in loads:
            loads.add(l)
            todo += needed[l]
    copies = set(re.findall(r"R_X86_64_COPY\s+\S+\s+(\S+)", run("readelf", "-rW", prog)))
    defined = set()
    for line in run("nm", "-g", "--defined-only", prog).splitlines():
        f = line.split()
        if len(f) == 3 and f[1] in "TDBRG" and f[2] not in skip and f[2].split("@")[0] not in copies:
            defined.add(f[2])
    if "libsonavelle_com.so" in loads:
        # A program that carries a component's objects (a white-box test linking the
        # engine's) defines all the library's exports and serves its classes from its own
        # table: it must not need the library too, which the comparison below reports.
        loads |= {c for c in components if c in loads or not exports[c] - skip <= defined}
    for symbol in sorted(defined):
        where = [l for l in sorted(loads) if symbol in exports.get(l, ())]
        if where:
            print("%s: program %s, library %s" % (symbol, name, " ".join(where)))
EOF
)"
# A component library compiled hidden exports what its Export.h marks: what programs and
# other libraries call (SONORITH_API …), and what the tests and benchmarks that link the
# library call (SONORITH_TEST_API …). An export of the first kind that no program or library
# of the product calls is one to take back. The tests' own calls do not count, so the check
# answers alike whether the build has its tests or not. The engine's entries outside COM
# are looked up by name (common/engine/Engine.h).
unused="$(python3 - "$dir" "$(cd "$(dirname "$0")/.." && pwd)" <<'EOF'
import glob, os, re, subprocess, sys
d, source = sys.argv[1], sys.argv[2]
run = lambda *a: subprocess.run(a, capture_output=True, text=True).stdout
# library: (the folder of its sources, the mark of an export for the tests)
marked = {"libsonorith.so": ("sonorith", "SONORITH_TEST_API"), "libplugwell.so": ("vsthost", "PLUGWELL_TEST_API")}

def is_elf(p):
    with open(p, "rb") as fh:
        return fh.read(4) == b"\x7fELF"

# The product's programs: those not made in tests/, bench/ or fuzz/ (where their objects lie says).
made_for_tests = {os.path.basename(o)[:-4] for top in ("tests", "bench", "fuzz")
                  for o in glob.glob(os.path.join(d, top, "**", "CMakeFiles", "*.dir"), recursive=True)}
callers = glob.glob(os.path.join(d, "lib", "*.so"))
callers += [p for p in glob.glob(os.path.join(d, "bin", "*")) if os.path.basename(p) not in made_for_tests]
called = set()
for c in callers:
    if os.path.isfile(c) and is_elf(c):
        called |= {l.split()[-1] for l in run("nm", "-D", "--undefined-only", c).splitlines() if l.strip()}

def own_name(demangled):
    """The function's own name: `ns::Class::Name[abi:cxx11](…)` gives Name."""
    return re.sub(r"\[abi:\w+\]", "", demangled.split("(")[0]).split("::")[-1].strip()

for lib, (folder, mark) in marked.items():
    path = os.path.join(d, "lib", lib)
    if not os.path.exists(path):
        continue
    for_tests = set()
    for h in glob.glob(os.path.join(source, folder, "**", "*.h"), recursive=True):
        text = open(h, encoding="utf-8", errors="replace").read()
        for_tests |= set(re.findall(mark + r"\b[^;{}()]*?(~?\b\w+)\s*\(", text))
    exports = sorted({f[2] for f in (l.split() for l in run("nm", "-D", "--defined-only", path).splitlines())
                      if len(f) == 3 and f[1] in "TDBRG"} - called)
    exports = [s for s in exports if not re.match(r"(Dll|Sonorith)|(_init|_fini|_edata|_end|__bss_start)$", s)]
    for symbol, demangled in zip(exports, run("c++filt", *exports).splitlines() if exports else []):
        if own_name(demangled) not in for_tests:
            print("%s: %s" % (lib, demangled))
EOF
)"
if [[ -n "$twice$in_program$unused" ]]; then
  if [[ -n "$twice" ]]; then
    echo "check-symbols: defined by more than one shared library:" >&2
    c++filt <<<"$twice" | sed 's/^/  /' >&2
  fi
  if [[ -n "$in_program" ]]; then
    echo "check-symbols: defined by a program and by a shared library it may load:" >&2
    c++filt <<<"$in_program" | sed 's/^/  /' >&2
  fi
  if [[ -n "$unused" ]]; then
    echo "check-symbols: exported, called by no program or library of the product (take the mark back, or mark it for the tests):" >&2
    sed 's/^/  /' <<<"$unused" >&2
  fi
  exit 1
fi
echo "check-symbols: every function and object is defined by one shared library or program; every export is called or marked for the tests"

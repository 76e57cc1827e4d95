#!/usr/bin/env bash
# Fails when a function or object is defined (strong) by more than one shared library of
# the build in $1 (default build/), or by a program and a shared library: two copies of one definition in a process are bound
# at random by the loader and each keeps state of its own. The entries every component
# library must export (the class table's DllGetClassObject and its kind) are meant to be
# there once per library. Fails too when libsonorith.so exports a function that no program
# or library of the build calls.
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
# The engine exports what programs and other libraries call (sonorith/Export.h); the tests
# that reach its internals link its objects. An export nobody in the build calls is one to
# take back. Its entries outside COM are looked up by name (common/engine/Engine.h).
engine="$dir/lib/libsonorith.so"
unused=""
if [[ -e "$engine" ]]; then
  unused="$(comm -23 \
    <(nm -D --defined-only "$engine" | awk '$2 ~ /^[TDBRG]$/ && $3 !~ /^(Dll|Sonorith|_init$|_fini$|_edata$|_end$|__bss_start$)/ { print $3 }' | sort -u) \
    <(for f in "$dir"/lib/*.so "$dir"/bin/*; do
        [[ -f "$f" && "$f" != "$engine" ]] && [[ "$(head -c4 "$f" | tr -d '\0')" == $'\x7fELF' ]] || continue
        nm -D --undefined-only "$f" | awk '{ print $NF }'
      done | sort -u))"
fi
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
    echo "check-symbols: exported by libsonorith.so, called by no program or library (take SONORITH_API back):" >&2
    c++filt <<<"$unused" | sed 's/^/  /' >&2
  fi
  exit 1
fi
echo "check-symbols: every function and object is defined by one shared library or program; every engine export is called"

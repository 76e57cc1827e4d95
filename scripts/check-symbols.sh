#!/usr/bin/env bash
# Fails when a function or object is defined (strong) by more than one shared library of
# the build in $1 (default build/): two copies of one definition in a process are bound
# at random by the loader and each keeps state of its own. The entries every component
# library must export (the class table's DllGetClassObject and its kind) are meant to be
# there once per library.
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
if [[ -n "$twice" ]]; then
  echo "check-symbols: defined by more than one shared library:" >&2
  c++filt <<<"$twice" | sed 's/^/  /' >&2
  exit 1
fi
echo "check-symbols: every function and object is defined by one shared library"

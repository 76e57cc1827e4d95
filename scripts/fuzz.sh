#!/usr/bin/env bash
# Runs the libFuzzer targets for a short fixed time (CI). Builds them with clang in
# their own build folder; without clang there is nothing to run and the script says so.
#
#   scripts/fuzz.sh [seconds per target]      (default 60; FUZZ_SECONDS also works)
#   scripts/fuzz.sh --configure               only set up the build folder
#   scripts/fuzz.sh --seeds                   write fuzz/corpus/<target>/ anew
#
# Every target in fuzz/ is run (fuzz/CMakeLists.txt lists them in fuzz-targets.txt),
# as many at once as there are processors, each with a working corpus of its own that
# starts as a copy of fuzz/corpus/<target>/: files the program's own writers made, which
# each target writes when SONAVELLE_FUZZ_SEEDS names a folder (--seeds runs each target
# once that way). A crash leaves its input in <build>/fuzz-artifacts/ and fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
max_len=16384
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="$(nproc 2>/dev/null || echo 2)"

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang is not installed; the fuzz targets are skipped"
  exit 0
fi

# -O1: a short run finds what it finds at either level, and the build is much cheaper.
# The tree is the AddressSanitizer build of the tests as well (scripts/setup.sh builds
# its sanitized test programs here), so the engine is compiled with clang once.
# Its libraries compile file by file: in unity batches, AddressSanitizer took the copies
# of a static library in two loaded shared objects for a broken one-definition rule.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DSONAVELLE_FUZZ=ON -DSONAVELLE_ASAN=ON -DSONAVELLE_TESTS=ON -DSONAVELLE_BENCH=OFF -DSONAVELLE_UNITY=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
[[ "$seconds" == --configure ]] && exit 0
cmake --build "$build" -j "$jobs" --target fuzz_targets
mapfile -t targets < "$build/fuzz-targets.txt"

# A private registry, temporary folder and corpora, as the tests have.
work="$(mktemp -d "${TMPDIR:-/tmp}/sonavelle-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/registry" "$work/tmp" "$build/fuzz-artifacts"
export SONAVELLE_REGISTRY_DIR="$work/registry" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}"

if [[ "$seconds" == --seeds ]]; then
  for target in "${targets[@]}"; do
    seeds="$root/fuzz/corpus/$target"
    rm -rf "$seeds" && mkdir -p "$seeds"
    if ! SONAVELLE_FUZZ_SEEDS="$seeds" "$build/bin/$target" -runs=0 >"$work/$target.log" 2>&1; then
      cat "$work/$target.log"; echo "fuzz.sh: $target failed writing its seeds"; exit 1
    fi
    # A seed longer than the runs' input limit would be cut short.
    big="$(find "$seeds" -type f -size +"$max_len"c)"
    if [[ -z "$(ls -A "$seeds")" || -n "$big" ]]; then
      echo "fuzz.sh: $target wrote no seeds or ones over $max_len bytes: ${big:-none}"; exit 1
    fi
    echo "fuzz.sh: $target: $(ls "$seeds" | wc -l) seeds in fuzz/corpus/$target"
  done
  exit 0
fi

run_one() {  # target; its output goes to a log of its own, shown whole when it fails
  local target="$1" corpus="$work/corpus-$1" log="$work/$1.log"
  mkdir -p "$corpus"
  if [[ -z "$(ls -A "$root/fuzz/corpus/$target" 2>/dev/null)" ]]; then
    echo "fuzz.sh: $target has no seeds in fuzz/corpus/$target (write them with scripts/fuzz.sh --seeds)"; return 1
  fi
  cp -r "$root/fuzz/corpus/$target/." "$corpus/"
  # The seed writers run too, so a changed file format is fuzzed before the corpus is renewed.
  if SONAVELLE_FUZZ_SEEDS="$corpus" "$build/bin/$target" "$corpus" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-artifacts/$target-" >"$log" 2>&1; then
    echo "fuzz.sh: $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs," \
      "coverage $(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*'), no fault"
  else
    cat "$log"; echo "fuzz.sh: $target FAILED"; return 1
  fi
}
export -f run_one
export work build seconds max_len root
echo "fuzz.sh: ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

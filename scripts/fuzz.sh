#!/usr/bin/env bash
# Runs the libFuzzer targets for a short fixed time (CI). Builds them with clang in
# their own build folder; without clang there is nothing to run and the script says so.
#
#   scripts/fuzz.sh [seconds per target]      (default 60; FUZZ_SECONDS also works)
#
# A crash leaves its input in <build>/fuzz-artifacts/ and fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang is not installed; the fuzz targets are skipped"
  exit 0
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DSONAVELLE_FUZZ=ON -DSONAVELLE_TESTS=OFF -DSONAVELLE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target import_fuzz vst_settings_fuzz cover_file_fuzz disc_info_fuzz chain_fuzz

# A private registry, temporary folder and corpus, as the tests have.
work="$(mktemp -d "${TMPDIR:-/tmp}/sonavelle-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/registry" "$work/tmp" "$work/corpus" "$build/fuzz-artifacts"
export SONAVELLE_REGISTRY_DIR="$work/registry" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}"

status=0
for target in import_fuzz vst_settings_fuzz cover_file_fuzz disc_info_fuzz chain_fuzz; do
  echo "fuzz.sh: $target for ${seconds}s"
  SONAVELLE_FUZZ_SEEDS="$work/corpus" "$build/bin/$target" "$work/corpus" \
    -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" || status=$?
done
exit $status

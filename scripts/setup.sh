#!/usr/bin/env bash
# Sets up everything Sonavelle needs on a Debian machine, builds it, registers
# the component libraries, then runs what was asked:
#   scripts/setup.sh run    build the programs (no tests) and start the editor
#   scripts/setup.sh test   build and run every test
#   scripts/setup.sh build  build only
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-build}"; shift || true
build="${SONAVELLE_BUILD:-$here/build}"
# SONAVELLE_JOBS caps the build and test parallelism (several trees building side by side).
jobs="${SONAVELLE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

say() { printf '==> %s\n' "$*"; }

as_root() {
  if [[ $(id -u) == 0 ]]; then "$@"
  elif command -v sudo >/dev/null; then sudo "$@"
  else echo "setup: need root (or sudo) to install: $*" >&2; exit 1; fi
}

install_packages() {
  local wanted=() missing=()
  mapfile -t wanted < <(grep -v '^\s*#' "$here/scripts/packages.txt" | sed '/^\s*$/d')
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    say "installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

ensure_german_locale() {
  # GTK labels its stock buttons in the message locale; the UI is German.
  locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return 0
  say "generating the de_DE.UTF-8 locale"
  as_root sh -c "grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen; locale-gen >/dev/null"
}

configure_and_build() {
  local dir="$1"; shift
  if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  say "building in $dir"
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

register_components() {
  # The machine hives live under the build tree; registration writes the class
  # table there exactly as an installer would.
  local regsvr="$build/bin/sonavelle-regsvr"
  [[ -x "$regsvr" ]] || return 0
  for lib in "$build"/lib/lib*.so; do
    [[ -e "$lib" ]] || continue
    # grep reads all of nm's output: with -q it would stop early, nm would die of
    # SIGPIPE, and pipefail would pass over a large library.
    if nm -D --defined-only "$lib" 2>/dev/null | grep ' DllRegisterServer$' >/dev/null; then
      "$regsvr" -s "$lib"
    fi
  done
  write_machine_values
}

write_machine_values() {
  "$here/scripts/machine-values.sh" "${SONAVELLE_REGISTRY_DIR:-$build/share/sonavelle/registry}/HKLM.reg" "$build"
}

start_display() {
  if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then return; fi
  local fifo; fifo="$(mktemp -u)"; mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local n; read -r n <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$n"
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
}

targets=()
install_packages
ensure_german_locale

case "$mode" in
  build)
    configure_and_build "$build"
    register_components
    ;;
  run)
    # Only what running needs, not the tests and benchmarks: the programs and the
    # component libraries they load, those that exist in this tree.
    [[ -f "$build/build.ninja" ]] || cmake -S "$here" -B "$build" -G Ninja >/dev/null
    known="$(ninja -C "$build" -t targets all | cut -d: -f1)"
    for t in sonavelle inlayra sonorith sonorith_pages filtrane sonavelle_dshow plugwell plugwell-scan ladspahost ladspa-scan encodrel sonavelle-regsvr elevard; do
      grep -qx "$t" <<<"$known" && targets+=(--target "$t")
    done
    configure_and_build "$build"
    register_components
    exec "$build/bin/sonavelle" "$@"
    ;;
  test)
    "$here/scripts/check-layers.sh"
    "$here/scripts/check-test-waits.sh"
    configure_and_build "$build"
    "$here/scripts/check-layers.sh" --build "$build"
    "$here/scripts/check-link-lines.sh" "$build"
    "$here/scripts/check-symbols.sh" "$build"
    register_components
    start_display
    status=0 passed=0 failed=0
    run_ctest() {  # dir [ctest args…]; adds its counts to the totals
      local dir="$1"; shift
      local log; log="$(mktemp)"
      # Twice as many tests as processors: many of them wait on a display or a device.
      (cd "$dir" && ctest --output-on-failure -j "$((jobs * 2))" --timeout 600 "$@") 2>&1 | tee "$log"
      local rc=${PIPESTATUS[0]}
      local line; line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)"
      if [[ -n "$line" ]]; then
        local total bad
        total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
        bad="$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")"
        passed=$((passed + total - bad)); failed=$((failed + bad))
      fi
      rm -f "$log"
      return "$rc"
    }
    run_ctest "$build" || status=$?
    # Some tests also run under sanitizers, in builds of their own: each sanitizer builds
    # all of its test programs in one go (the build keeps every processor busy), then
    # runs them together.
    for kind in $(awk '!/^[[:space:]]*(#|$)/ {print $1}' "$here/scripts/sanitized-tests.txt" | sort -u); do
      mapfile -t names < <(awk -v k="$kind" '$1 == k {print $2}' "$here/scripts/sanitized-tests.txt")
      dir="$build-$kind"
      opt="-DSONAVELLE_$(tr a-z A-Z <<<"$kind")=ON"
      targets=()
      for t in "${names[@]}"; do targets+=(--target "$t"); done
      if [[ $kind == asan ]] && command -v clang++ >/dev/null; then
        # The fuzz targets' clang build is an AddressSanitizer build too: one engine
        # build serves both.
        dir="$build-fuzz"
        FUZZ_BUILD_DIR="$dir" "$here/scripts/fuzz.sh" --configure
        targets+=(--target fuzz_targets)
      fi
      configure_and_build "$dir" "$opt" -DSONAVELLE_BENCH=OFF
      say "running ${names[*]} under $kind"
      mapfile -t whole < <(awk -v k="$kind" '$1 == k && NF == 2 {print $2}' "$here/scripts/sanitized-tests.txt")
      ((${#whole[@]})) && { run_ctest "$dir" -R "^($(IFS='|'; echo "${whole[*]}"))\\." || status=$?; }
      while read -r name filter; do
        GTEST_FILTER="$filter" run_ctest "$dir" -R "^$name\\." </dev/null || status=$?
      done < <(awk -v k="$kind" '$1 == k && NF == 3 {print $2, $3}' "$here/scripts/sanitized-tests.txt")
    done
    targets=()
    # Parsers of outside input run under libFuzzer for a short fixed time.
    FUZZ_BUILD_DIR="$build-fuzz" "$here/scripts/fuzz.sh" "${SONAVELLE_FUZZ_SECONDS:-30}" || { status=1; failed=$((failed + 1)); }
    echo
    echo "Total: $passed test programs passed, $failed failed"
    exit $status
    ;;
  *)
    echo "usage: scripts/setup.sh [build|run|test] [args for the editor]" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Runs each test binary whole, every case in one process and one sandbox, as
# run-test.sh makes it, optionally in shuffled orders. CTest runs each case alone
# in a fresh sandbox, which hides tests that depend on what earlier tests left
# behind; this finds them.
#
#   scripts/run-whole.sh [-b build dir] [-s seeds] [binary name regex]
#     -s "0 1 2"   0 runs in declaration order, any other number shuffles with it as seed
#
# Prints one line per binary and run; exits non-zero when any run failed (its
# output and sandbox are kept under <build>/test-whole/).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SONAVELLE_BUILD:-$here/build}"
seeds="0"
while getopts "b:s:" o; do
  case "$o" in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    s) seeds="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
only="${1:-.}"

out="$build/test-whole"
mkdir -p "$out"
export SONAVELLE_SANDBOX_ROOT="$out/sandbox" SONAVELLE_BUILD_DIR="$build"

# The binaries and how CTest starts them (launcher, --gui, working folder), one
# line each: "<working dir>|<launcher args…> <binary>".
mapfile -t runs < <(cd "$build" && ctest -N -V 2>/dev/null |
  sed -nE 's/^[0-9]+: (Test command|Working Directory): //p' | paste -d'|' - - |
  sed -E 's/ "--gtest_[^"]*"//g; s/"//g; s/^(.*)\|(.*)$/\2|\1/' | sort -u)

status=0
for r in "${runs[@]}"; do
  wd="${r%%|*}"; cmd="${r#*|}"
  bin="${cmd##* }"; name="$(basename "$bin")"
  [[ "$name" =~ $only ]] || continue
  for seed in $seeds; do
    args=()
    if [[ "$seed" != 0 ]]; then args=(--gtest_shuffle "--gtest_random_seed=$seed"); fi
    log="$out/$name.$seed.log"
    start=$SECONDS
    # shellcheck disable=SC2086 # the launcher and its options are words
    if (cd "$wd" && timeout -k 10 1800 $cmd "${args[@]}") >"$log" 2>&1; then
      printf 'ok    %-28s seed %-6s %4ss\n' "$name" "$seed" $((SECONDS - start))
    else
      status=1
      printf 'FAIL  %-28s seed %-6s %4ss  %s\n' "$name" "$seed" $((SECONDS - start)) "$log"
      grep -E '^\[  FAILED  \]' "$log" | sort -u | sed 's/^/        /'
    fi
  done
done
exit $status

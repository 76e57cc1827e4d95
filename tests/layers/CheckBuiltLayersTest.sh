#!/usr/bin/env bash
# The layer check on a build (scripts/check-layers.sh --build), on a small project of two
# layers built with CMake and Ninja: it passes on the project as it is, and fails on each
# reach upwards that only the compiler, CMake or the linker sees, put in on purpose.
#   tests/layers/CheckBuiltLayersTest.sh SOURCE_DIR
set -euo pipefail
src="$(cd "${1:?source folder}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/docs" "$scratch/scripts" "$scratch/low" "$scratch/high"
cp "$src/scripts/check-layers.sh" "$scratch/scripts/"
cat >"$scratch/docs/architecture.md" <<'EOF'
<!-- layers -->
```text
1 low
2 high
```
<!-- /layers -->
EOF
cat >"$scratch/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(Layers CXX)
add_subdirectory(low)
add_subdirectory(high)
EOF
# The build folder's generated/ is an include folder too: high configures a header into it.
printf 'add_library(low STATIC Low.cpp)\ntarget_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)\n' \
  >"$scratch/low/CMakeLists.txt"
printf '#pragma once\nint Low();\n' >"$scratch/low/Low.h"
printf '#include "low/Low.h"\nint Low() { return 1; }\n' >"$scratch/low/Low.cpp"
printf 'add_library(high STATIC High.cpp)\ntarget_link_libraries(high PUBLIC low)\nadd_executable(program Main.cpp)\ntarget_link_libraries(program high)\nfile(WRITE ${CMAKE_BINARY_DIR}/generated/high/HighConfig.h "#pragma once\\n#define HIGH_LEVEL 2\\n")\n' \
  >"$scratch/high/CMakeLists.txt"
printf '#pragma once\nint High();\n' >"$scratch/high/High.h"
printf '#include "high/High.h"\n#include "low/Low.h"\nint High() { return Low() + 1; }\n' >"$scratch/high/High.cpp"
# A function only the program defines.
printf '#include "high/High.h"\nint ProgramOnly() { return 2; }\nint main() { return High() == ProgramOnly() ? 0 : 1; }\n' >"$scratch/high/Main.cpp"

build="$scratch/build"
cmake -S "$scratch" -B "$build" -G Ninja >/dev/null
check() {
  ninja -C "$build" >/dev/null || { echo "the project does not build" >&2; return 2; }
  "$scratch/scripts/check-layers.sh" --build "$build" "$scratch"
}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
if ! out="$(check 2>&1)"; then
  fail "the check fails on the project as it is:"; echo "$out" >&2
fi

# expect NAME FILE CONTENT MESSAGE: with FILE holding CONTENT the project builds, and the
# check fails naming the violation; FILE is put back after.
expect() {
  local name="$1" file="$2" content="$3" message="$4" out
  cp "$scratch/$file" "$scratch/$file.orig"
  printf '%s\n' "$content" >"$scratch/$file"
  if out="$(check 2>&1)"; then
    fail "$name: the check passed"
  elif ! grep -qF -- "$message" <<<"$out"; then
    fail "$name: the check failed without naming it ($message):"; echo "$out" >&2
  else
    echo "ok: $name"
  fi
  mv "$scratch/$file.orig" "$scratch/$file"
  touch "$scratch/$file"  # newer than what the build made of the injection
}

expect "an include through a macro" low/Low.cpp \
  "$(printf '#define HIGH_HEADER "high/High.h"\n#include HIGH_HEADER\n#include "low/Low.h"\nint Low() { return 1; }')" \
  "included high/High.h (low 1 -> high 2)"
expect "an extern declaration with a call upwards" low/Low.cpp \
  "$(printf '#include "low/Low.h"\nextern int High();\nint Low() { return 1; }\nint Twice() { return 2 * High(); }')" \
  "target low uses _Z4Highv (low 1 -> high 2)"
expect "a weak extern declaration with a call upwards" low/Low.cpp \
  "$(printf '#include "low/Low.h"\nextern int High() __attribute__((weak));\nint Low() { return 1; }\nint Twice() { return High ? 2 * High() : 0; }')" \
  "target low uses _Z4Highv (low 1 -> high 2)"
expect "an extern declaration with a call into the program" low/Low.cpp \
  "$(printf '#include "low/Low.h"\nextern int ProgramOnly();\nint Low() { return ProgramOnly() - 1; }')" \
  "target low uses _Z11ProgramOnlyv (low 1 -> high 2)"
expect "an angle include of a header generated into the build folder" low/Low.cpp \
  "$(printf '#include <high/HighConfig.h>\n#include "low/Low.h"\nint Low() { return HIGH_LEVEL - 1; }')" \
  "included <build>/generated/high/HighConfig.h (low 1 -> high 2)"
expect "a library linked upwards" low/CMakeLists.txt \
  "$(printf 'add_library(low STATIC Low.cpp)\ntarget_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR})\ntarget_link_libraries(low PUBLIC high)')" \
  "target low depends on high (low 1 -> high 2)"

if ! out="$(check 2>&1)"; then
  fail "the project was not put back:"; echo "$out" >&2
fi
((failures == 0)) && echo "the layer check of a build holds"
exit $((failures != 0))

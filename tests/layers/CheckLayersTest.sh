#!/usr/bin/env bash
# The layer check on a scratch copy of the sources: it passes on the tree as it is, and
# fails on each kind of reach upwards, and on a resource id defined twice, put in on purpose.
#   tests/layers/CheckLayersTest.sh SOURCE_DIR
set -euo pipefail
src="$(cd "${1:?source folder}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$src" && find . \( -path './build*' -o -path ./.git \) -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.inl' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) -print0 |
  xargs -0 cp --parents -t "$scratch")
mkdir -p "$scratch/docs" "$scratch/scripts"
cp "$src/docs/architecture.md" "$scratch/docs/"
cp "$src/scripts/check-layers.sh" "$scratch/scripts/"
[[ -f "$src/scripts/layer-exceptions.txt" ]] && cp "$src/scripts/layer-exceptions.txt" "$scratch/scripts/"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! out="$("$scratch/scripts/check-layers.sh" "$scratch" 2>&1)"; then
  fail "the check fails on the sources as they are:"; echo "$out" >&2
fi

# A shell header and a class it defines; a header and a source of the bottom layer.
shell_header="$(cd "$scratch" && grep -lE '^class [A-Z][A-Za-z0-9_]* ' shell/*.h | head -1 || true)"
[[ -n "$shell_header" ]] || { echo "no shell header defines a class" >&2; exit 2; }
shell_class="$(grep -ohE '^class [A-Z][A-Za-z0-9_]* ' "$scratch/$shell_header" | head -1 | cut -d' ' -f2)"
win_header="$(cd "$scratch" && ls platform/win/*.h | head -1)"
win_source="$(cd "$scratch" && ls platform/win/*.cpp | head -1)"

# expect NAME EXPECTED-MESSAGE: the check must fail and name the violation.
expect() {
  local name="$1" message="$2" out
  if out="$("$scratch/scripts/check-layers.sh" "$scratch" 2>&1)"; then
    fail "$name: the check passed"
  elif ! grep -qF -- "$message" <<<"$out"; then
    fail "$name: the check failed without naming it ($message):"; echo "$out" >&2
  else
    echo "ok: $name"
  fi
}
keep() { cp "$scratch/$1" "$scratch/$1.orig"; }
restore() { mv "$scratch/$1.orig" "$scratch/$1"; }

# A folder missing from the table that forms a cycle with the shell.
mkdir "$scratch/looper"
printf '#pragma once\n#include "%s"\n' "$shell_header" >"$scratch/looper/Looper.h"
keep "$shell_header"
echo '#include "looper/Looper.h"' >>"$scratch/$shell_header"
expect "folder outside the table" "folder not in the layer table: looper"
rm -r "$scratch/looper"; restore "$shell_header"

# An angle-bracket include of the shell from the bottom layer.
keep "$win_source"
echo "#include <$shell_header>" >>"$scratch/$win_source"
expect "angle include upwards" "$win_source -> $shell_header"
restore "$win_source"

# A class of the shell declared ahead in the bottom layer.
keep "$win_header"
echo "class $shell_class;" >>"$scratch/$win_header"
expect "forward declaration upwards" "$win_header declares class $shell_class"
restore "$win_header"

# Includes of the shell the text hides from a plain reading, and classes of the shell named
# elsewhere than at the start of a header's line.
upwards=(
  "a path through another folder|#include \"processing/../$shell_header\"|$win_source -> $shell_header"
  "a path from the including file through another folder|#include \"../../processing/../$shell_header\"|$win_source -> $shell_header"
  "a directive split by a comment|#include /* the application */ \"$shell_header\"|$win_source -> $shell_header"
  "a directive split by a line continuation|#include \\
  \"$shell_header\"|$win_source -> $shell_header"
  "a class named in a declaration|void Hook(class $shell_class* app);|$win_source declares class $shell_class"
  "a class declared ahead in a source|class $shell_class;|$win_source declares class $shell_class"
  "a class declared ahead mid-line|namespace win { struct Hook; } class $shell_class;|$win_source declares class $shell_class"
  "a class of the shell's namespace declared ahead in it|namespace shellspace { class Widgetry; }|$win_source declares class Widgetry"
  "a class of the shell's namespace named in it|namespace shellspace { void Hook(class Widgetry* w); }|$win_source declares class Widgetry"
)
# A class the shell defines in a namespace of its own.
keep "$shell_header"
printf 'namespace shellspace {\nclass Widgetry {\n};\n}  // namespace shellspace\n' >>"$scratch/$shell_header"
for c in "${upwards[@]}"; do
  IFS='|' read -r -d '' name code message <<<"$c" || true
  message="${message%$'\n'}"
  keep "$win_source"
  printf '%s\n' "$code" >>"$scratch/$win_source"
  expect "$name" "$message"
  restore "$win_source"
done

# A class of the same name in another namespace is another class: no reach upwards.
elsewhere=(
  "a class of the shell's name declared ahead in another namespace|namespace win { class $shell_class; }"
  "a class of the shell's name named in another namespace|namespace win { class $shell_class; void Hook(class $shell_class* app); }"
  "a class the shell defines in its namespace declared ahead outside it|class Widgetry;"
)
for c in "${elsewhere[@]}"; do
  name="${c%%|*}"
  keep "$win_source"
  printf '%s\n' "${c#*|}" >>"$scratch/$win_source"
  if out="$("$scratch/scripts/check-layers.sh" "$scratch" 2>&1)"; then
    echo "ok: $name"
  else
    fail "$name: reported"; echo "$out" >&2
  fi
  restore "$win_source"
done
restore "$shell_header"

# A folder the table does not name, holding only sources of other kinds.
mkdir "$scratch/extras"
printf 'int Extra() { return 1; }\n' >"$scratch/extras/Extra.cc"
printf 'inline int Inline() { return 2; }\n' >"$scratch/extras/Extra.inl"
expect "folder of .cc and .inl files" "folder not in the layer table: extras"
rm -r "$scratch/extras"

# A resource id that an ids header defines, defined once more at the bottom.
id_line="$(cd "$scratch" && grep -hE '^constexpr UINT IDS_[A-Z0-9_]+ = [0-9]+;' editor/*Ids.h | head -1 || true)"
[[ -n "$id_line" ]] || { echo "no ids header defines a string id" >&2; exit 2; }
id_name="$(sed -E 's/^constexpr UINT ([A-Z0-9_]+) .*/\1/' <<<"$id_line")"
keep "$win_source"
echo "$id_line" >>"$scratch/$win_source"
expect "resource id defined twice" "resource id $id_name defined 2 times"
restore "$win_source"

if ! out="$("$scratch/scripts/check-layers.sh" "$scratch" 2>&1)"; then
  fail "the scratch copy was not put back:"; echo "$out" >&2
fi
((failures == 0)) && echo "the layer check holds"
exit $((failures != 0))

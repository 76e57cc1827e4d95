#!/usr/bin/env bash
# What an installer leaves in the machine hive besides the class table: the DirectX
# version the editor checks for, the installation folder, and the machine-wide VST
# folders (Debian's packages put their plug-ins in /usr/lib/vst, plug-ins built here go
# to /usr/local/lib/vst; a user without a list of their own sees these). A value or
# list already there is kept.
#   scripts/machine-values.sh <HKLM.reg> <installation folder>
set -euo pipefail
hive="$1"
install_dir="$2"
product='HKEY_LOCAL_MACHINE\Software\Brimwick\Sonavelle Ferrow Edition 6'

mkdir -p "$(dirname "$hive")"
[[ -s "$hive" ]] || printf 'Windows Registry Editor Version 5.00\n\n' >"$hive"

# Whether key $1 holds a string value (its section, however its name is cased, has a
# line "name"="data").
has_string_value() {
  awk -v key="[$1]" '
    /^\[/ { inside = (tolower($0) == tolower(key)); next }
    inside && /^"[^"]*"="/ { found = 1 }
    END { exit !found }' "$hive"
}

key='HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\DirectX'
if ! grep -qiF "[$key]" "$hive"; then
  printf '[%s]\n"Version"="4.09.00.0904"\n\n' "$key" >>"$hive"
fi
if ! grep -qiF '"InstallDirectory"=' "$hive"; then
  dir="$(sed 's/[\\"]/\\&/g' <<<"$install_dir")"
  printf '[%s]\n"InstallDirectory"="%s"\n\n' "$product" "$dir" >>"$hive"
fi
key="$product\\VST Directories"
if ! has_string_value "$key"; then
  printf '[%s]\n"Folder1"="/usr/lib/vst"\n"Folder2"="/usr/local/lib/vst"\n\n' "$key" >>"$hive"
fi

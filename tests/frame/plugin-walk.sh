#!/usr/bin/env bash
# Runs plugin_walk_gui over every plug-in the scan lists, on the display in $DISPLAY (give
# it a window manager: the dialogs are placed and clicked as the user's). A plug-in that
# ends the program or stops it answering is marked in the log, and the walk goes on with
# the next one. The sandbox (registry with the scanned list) is kept in OUT between runs.
#   tests/frame/plugin-walk.sh BUILD OUT [menu path part]
# WALK_FROM=n starts at the n-th plug-in of the menu (0 is the first).
# OUT/walk.log: LISTED and ENTRY lines (menu and scanned list), then per plug-in BEGIN,
# one CASE line per case (pages, tab, OK/Cancel, audio, notes), END; CRASH or HANG lines
# from this script. OUT/stderr.log: the program's output, "=== BEGIN" before each plug-in.
set -uo pipefail
build="$(realpath "$1")"
out="$(realpath -m "$2")"
only="${3:-}"
quiet_limit="${WALK_QUIET_LIMIT:-180}"
mkdir -p "$out"
sb="$out/sandbox"
mkdir -p "$sb/registry" "$sb/config" "$sb/data" "$sb/cache" "$sb/tmp" "$sb/home" "$sb/music" "$sb/documents"
export SONAVELLE_REGISTRY_DIR="$sb/registry" XDG_CONFIG_HOME="$sb/config" XDG_DATA_HOME="$sb/data"
export XDG_CACHE_HOME="$sb/cache" XDG_MUSIC_DIR="$sb/music" XDG_DOCUMENTS_DIR="$sb/documents"
export TMPDIR="$sb/tmp" SONAVELLE_SANDBOX="$sb" HOME="$sb/home" LANG=C.UTF-8
wav="$out/walk.wav"
[[ -f "$wav" ]] || sox -n -r 44100 -b 16 -c 2 "$wav" synth 3 sine 440 sine 660 vol 0.5
log="$out/walk.log"
: >"$log"
from="${WALK_FROM:-0}"
while :; do
  before=$(grep -c '^BEGIN' "$log")
  SONAVELLE_WALK_LOG="$log" SONAVELLE_WALK_WAV="$wav" SONAVELLE_WALK_FROM="$from" SONAVELLE_WALK_ONLY="$only" \
    "$build/bin/plugin_walk_gui" --gtest_also_run_disabled_tests --gtest_filter='PluginWalkGui.*' \
    </dev/null >>"$out/stderr.log" 2>&1 &
  pid=$!
  verdict=""
  while kill -0 "$pid" 2>/dev/null; do
    sleep 2
    if (($(date +%s) - $(stat -c %Y "$log") > quiet_limit)); then
      verdict=HANG
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  wait "$pid"
  status=$?
  grep -q '^DONE' "$log" && break
  last=$(grep '^BEGIN' "$log" | tail -n 1 | cut -f 2)
  if [[ -z "$last" || $(grep -c '^BEGIN' "$log") == "$before" ]]; then
    echo "walk: the program ended (status $status) before reaching a plug-in" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\n' "${verdict:-CRASH}" "$last" "$status" >>"$log"
  from=$((last + 1))
done

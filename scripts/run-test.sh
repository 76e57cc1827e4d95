#!/usr/bin/env bash
# Runs one test binary (or its test listing) in a private sandbox: its own
# registry hives, XDG folders and temp folder. With --gui it needs a display;
# when none is set it starts a private Xvfb through xvfb-run.
set -euo pipefail
gui=0
if [[ "${1:-}" == "--gui" ]]; then gui=1; shift; fi
root="${SONAVELLE_SANDBOX_ROOT:-${TMPDIR:-/tmp}/sonavelle-test-sandbox}"
mkdir -p "$root"
sb="$(mktemp -d "$root/XXXXXXXX")"
mkdir -p "$sb/registry" "$sb/config" "$sb/data" "$sb/cache" "$sb/tmp" "$sb/home" "$sb/music" "$sb/documents"
export SONAVELLE_REGISTRY_DIR="$sb/registry"
export XDG_CONFIG_HOME="$sb/config" XDG_DATA_HOME="$sb/data" XDG_CACHE_HOME="$sb/cache"
export XDG_MUSIC_DIR="$sb/music" XDG_DOCUMENTS_DIR="$sb/documents"
export TMPDIR="$sb/tmp" SONAVELLE_SANDBOX="$sb"
export LANG=C.UTF-8
status=0
if [[ $gui == 1 && -z "${DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$@" || status=$?
else
  "$@" || status=$?
fi
# Keep the sandbox of a failed run for a look; drop the others.
if [[ $status == 0 && -z "${SONAVELLE_KEEP_SANDBOX:-}" ]]; then rm -rf "$sb"; fi
exit $status

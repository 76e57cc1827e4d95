#!/usr/bin/env bash
# Runs one test binary (or its test listing) in a private sandbox: its own
# registry hives, XDG folders and temp folder. With --gui it gets an X server of
# its own: GUI tests take screenshots of the screen, and parallel tests sharing one
# display would photograph each other's windows.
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
xvfb_pid=""
if [[ $gui == 1 ]]; then
  # Xvfb picks a free display number itself and tells it through the pipe. Without
  # -noreset it resets once its last client leaves (a test killing the editor), and a
  # program connecting during the reset is refused.
  fifo="$sb/xvfb.fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  n=""
  read -r n <"$fifo" || true
  if [[ -z "$n" ]]; then echo "run-test: Xvfb did not start" >&2; exit 1; fi
  export DISPLAY=":$n"
fi
"$@" || status=$?
if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
# Keep the sandbox of a failed run for a look; drop the others.
if [[ $status == 0 && -z "${SONAVELLE_KEEP_SANDBOX:-}" ]]; then rm -rf "$sb"; fi
exit $status

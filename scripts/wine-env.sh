#!/usr/bin/env bash
# A private Wine environment for one build tree: its own prefix (Windows 10, build 19045), its own
# Xvfb display, optionally its own PulseAudio with a null sink, and one wineserver for the whole run.
#
#   wine-env.sh [--dir DIR] start [--audio]   create the prefix once, start Xvfb (and PulseAudio)
#   wine-env.sh [--dir DIR] run PROGRAM ARGS  run a Windows program there (starts the environment if needed)
#   wine-env.sh [--dir DIR] suite PROGRAM ARGS  the same for a test suite under ctest: its output goes
#                                             through a file, so a Wine helper process that inherits it
#                                             cannot hold ctest's pipe (and its slot) after the suite ends
#   wine-env.sh [--dir DIR] stop              stop wineserver, PulseAudio and Xvfb
#
# DIR defaults to $VORLITH_WINE_DIR, else ./wine-env. ctest uses `run` as the cross-compiling emulator.
set -Eeuo pipefail
# A step that fails says where, so a failed start is never silent.
trap 'echo "wine-env: ${cmd:-?} stopped at line $LINENO" >&2' ERR

dir="${VORLITH_WINE_DIR:-$PWD/wine-env}"
if [ "${1:-}" = "--dir" ]; then dir="$2"; shift 2; fi
cmd="${1:-}"; shift || true
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX="$dir/prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export PULSE_RUNTIME_PATH="$dir/pulse"
export PULSE_STATE_PATH="$dir/pulse"
export PULSE_SERVER="unix:$dir/pulse/native"

xvfb_alive() { [ -f "$dir/xvfb.pid" ] && kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; }
pulse_alive() { [ -f "$dir/pulse.pid" ] && kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null; }

# One attempt at a new prefix; false when a step failed (the caller retries once).
build_prefix() {
  rm -rf "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1 || true
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
  "$WINE" winecfg -v win10 >/dev/null 2>&1 &&
    "$WINE" reg add "$key" /v CurrentBuildNumber /d 19045 /f >/dev/null 2>&1 &&
    "$WINE" reg add "$key" /v CurrentBuild /d 19045 /f >/dev/null 2>&1 &&
    "$WINESERVER" -w
}

make_prefix() {
  [ -f "$WINEPREFIX/.vorlith-ready" ] && return 0
  # A CI run once saw the new prefix's first configuration step fail without a word; a second attempt
  # on a fresh wineserver is cheap.
  for attempt in 1 2; do
    if build_prefix; then
      touch "$WINEPREFIX/.vorlith-ready"
      return 0
    fi
    echo "wine-env: making the Wine prefix failed (attempt $attempt)" >&2
    "$WINESERVER" -k >/dev/null 2>&1 || true
    sleep 1
  done
  return 1
}

start_xvfb() {
  xvfb_alive && return 0
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 9>&- &
  echo $! >"$dir/xvfb.pid"
  for _ in $(seq 1 100); do
    [ -s "$dir/display" ] && return 0
    sleep 0.05
  done
  echo "wine-env: Xvfb did not start" >&2
  return 1
}

start_pulse() {
  pulse_alive && return 0
  mkdir -p "$dir/pulse"
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -n --load="module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=vorlith_null" --load="module-always-sink" \
    >"$dir/pulse.log" 2>&1 9>&- &
  echo $! >"$dir/pulse.pid"
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "wine-env: PulseAudio did not start (see $dir/pulse.log)" >&2
  return 1
}

start_all() {
  local audio="$1"
  exec 9>"$dir/lock"
  flock 9
  start_xvfb
  export DISPLAY=":$(cat "$dir/display")"
  [ "$audio" = 1 ] && start_pulse
  make_prefix
  "$WINESERVER" -p >/dev/null 2>&1 9>&- || true
  # Start the prefix's long-lived helper processes (services, the desktop, devices) from here, with
  # no inherited output, so they never hold a test runner's output pipe open.
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  flock -u 9
}

case "$cmd" in
  start)
    audio=0
    [ "${1:-}" = "--audio" ] && audio=1
    start_all "$audio"
    ;;
  run)
    if ! xvfb_alive || [ ! -f "$WINEPREFIX/.vorlith-ready" ]; then start_all 0; fi
    export DISPLAY=":$(cat "$dir/display")"
    exec "$WINE" "$@"
    ;;
  suite)
    if ! xvfb_alive || [ ! -f "$WINEPREFIX/.vorlith-ready" ]; then start_all 0; fi
    export DISPLAY=":$(cat "$dir/display")"
    out="$(mktemp "${TMPDIR:-/tmp}/vorlith-suite.XXXXXX")"
    # ctest's timeout ends this script with SIGTERM: end the suite and still show what it printed.
    trap 'kill "$pid" 2>/dev/null; cat "$out"; rm -f "$out"; exit 124' TERM INT
    for attempt in 1 2; do
      "$WINE" "$@" </dev/null >"$out" 2>&1 9>&- &
      pid=$!
      status=0
      wait "$pid" || status=$?
      # A test program always prints its header first: a failure with no output at all is Wine not
      # starting the program, which is run once more (and said so).
      [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ "$attempt" = 1 ] || break
      echo "wine-env: the program ended with status $status before printing anything; running it again"
    done
    cat "$out"
    # A suite that passed but skipped a test whose real part could not run ends with 77, which ctest
    # reports as skipped; a failure stays a failure whatever else was skipped.
    if [ "$status" -eq 0 ] && grep -q '^\[  SKIPPED \]' "$out"; then status=77; fi
    rm -f "$out"
    exit "$status"
    ;;
  stop)
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
    if pulse_alive; then kill "$(cat "$dir/pulse.pid")" 2>/dev/null || true; fi
    if xvfb_alive; then kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true; fi
    rm -f "$dir/pulse.pid" "$dir/xvfb.pid" "$dir/display"
    ;;
  *)
    echo "usage: wine-env.sh [--dir DIR] start [--audio] | run|suite PROGRAM [ARGS...] | stop" >&2
    exit 2
    ;;
esac

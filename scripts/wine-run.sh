#!/usr/bin/env bash
# Runs dist/vorlith.exe under Wine on a private Xvfb display and exits with the program's exit code.
#
#   scripts/wine-run.sh [--desktop] [--screenshot FILE [--delay SECONDS]] [--] [vorlith arguments...]
#
# --desktop        run inside a Wine virtual desktop with a taskbar (the notification area shows there)
# --screenshot F   save a PNG of the screen after --delay seconds (default 3); the program keeps running
#                  until it ends by itself or, when it is still running 2 s after the shot, is closed
# The environment (prefix, display) lives in build/wine-run and is stopped when the program ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
desktop=0 shot="" delay=3
while [ $# -gt 0 ]; do
  case "$1" in
    --desktop) desktop=1; shift ;;
    --screenshot) shot="$2"; shift 2 ;;
    --delay) delay="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -f "$root/dist/vorlith.exe" ] || { echo "wine-run: dist/vorlith.exe is missing; run scripts/build.sh" >&2; exit 2; }

export VORLITH_WINE_DIR="$root/build/wine-run"
env_script="$root/scripts/wine-env.sh"
"$env_script" start
trap '"$env_script" stop' EXIT
export DISPLAY=":$(cat "$VORLITH_WINE_DIR/display")"

if [ $desktop -eq 1 ]; then
  set -- explorer "/desktop=vorlith,1024x700" "$root/dist/vorlith.exe" "$@"
else
  set -- "$root/dist/vorlith.exe" "$@"
fi

"$env_script" run "$@" &
pid=$!
if [ -n "$shot" ]; then
  sleep "$delay"
  import -window root "$shot"
  echo "wine-run: saved $shot" >&2
  sleep 2
  if kill -0 "$pid" 2>/dev/null; then
    WINEPREFIX="$VORLITH_WINE_DIR/prefix" /usr/lib/wine/wineserver -k || true
  fi
fi
set +e
wait "$pid"
code=$?
set -e
exit $code

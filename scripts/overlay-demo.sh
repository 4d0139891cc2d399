#!/usr/bin/env bash
# Drives the region overlay and the start countdown of the built exe as a person would, with xdotool
# in a Wine virtual desktop, and saves screenshots into docs/images:
#   region-overlay-wine.png    Ctrl+Shift+PrtScr, a rectangle dragged from (150,120) to (451,331)
#   countdown-overlay-wine.png StartDelaySec=3, Ctrl+PrtScr, one second later (pressed again: cancelled)
# With --200-percent, in a prefix of its own with LogPixels 192 and a 1280x800 desktop instead:
#   region-overlay-200percent-start-wine.png  the overlay just opened (the instructions)
#   region-overlay-200percent-wine.png        a rectangle dragged from (150,160) to (651,461)
#   scripts/overlay-demo.sh [--200-percent]
set -euo pipefail
cd "$(dirname "$0")/.."
large=0
[ "${1:-}" = "--200-percent" ] && large=1
work=build/overlay-demo
[ "$large" = 1 ] && work=build/overlay-demo-200percent
mkdir -p "$work/app" docs/images
cp build/windows-release/bin/vorlith.exe "$work/app/"
export VORLITH_WINE_DIR="$PWD/$work/env"
scripts/wine-env.sh start >/dev/null
trap 'WINEPREFIX="$VORLITH_WINE_DIR/prefix" /usr/lib/wine/wineserver -k || true; scripts/wine-env.sh stop >/dev/null' EXIT
export DISPLAY=":$(cat "$VORLITH_WINE_DIR/display")"
size=1024x700
if [ "$large" = 1 ]; then
  size=1280x800
  # Wine reads the DPI when a program starts: every program of this prefix runs at 200 %.
  scripts/wine-env.sh run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null
fi
run() { scripts/wine-env.sh run explorer "/desktop=vorlith,$size" "$PWD/$work/app/vorlith.exe" >>"$work/run.log" 2>&1 & }
shot() { import -window root "$work/shot.png"; convert "$work/shot.png" -crop "$size+0+0" "$1"; }

if [ "$large" = 1 ]; then
  rm -f "$work/app/vorlith.ini"
  run
  sleep 12
  xdotool mousemove 300 300 sleep 0.5 key ctrl+shift+Print sleep 3
  shot docs/images/region-overlay-200percent-start-wine.png
  xdotool mousemove 150 160 mousedown 1 sleep 0.3 mousemove 400 300 sleep 0.3 mousemove 651 461 sleep 0.3 mouseup 1
  xdotool sleep 1 mousemove 900 650 sleep 1
  shot docs/images/region-overlay-200percent-wine.png
  xdotool key Escape sleep 1
  echo "overlay-demo: saved docs/images/region-overlay-200percent-start-wine.png and region-overlay-200percent-wine.png"
  exit 0
fi

rm -f "$work/app/vorlith.ini"
run
sleep 12
xdotool mousemove 300 300 sleep 0.5 key ctrl+shift+Print sleep 3
xdotool mousemove 150 120 mousedown 1 sleep 0.3 mousemove 300 250 sleep 0.3 mousemove 451 331 sleep 0.3 mouseup 1
xdotool sleep 1 mousemove 600 500 sleep 1
shot docs/images/region-overlay-wine.png
xdotool key Escape sleep 1
WINEPREFIX="$VORLITH_WINE_DIR/prefix" /usr/lib/wine/wineserver -k || true
sleep 2

printf '[vorlith]\r\nStartDelaySec=3\r\n' >"$work/app/vorlith.ini"
run
sleep 12
xdotool mousemove 300 300 key ctrl+Print sleep 1.2
shot docs/images/countdown-overlay-wine.png
xdotool key ctrl+Print
echo "overlay-demo: saved docs/images/region-overlay-wine.png and docs/images/countdown-overlay-wine.png"

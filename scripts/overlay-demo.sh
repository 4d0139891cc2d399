#!/usr/bin/env bash
# Drives the region overlay and the start countdown of the built exe as a person would, with xdotool
# in a Wine virtual desktop, and saves screenshots into docs/images:
#   region-overlay-wine.png    Ctrl+Shift+PrtScr, a rectangle dragged from (150,120) to (451,331)
#   countdown-overlay-wine.png StartDelaySec=3, Ctrl+PrtScr, one second later (pressed again: cancelled)
#   scripts/overlay-demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/overlay-demo
mkdir -p "$work/app" docs/images
cp build/windows-release/bin/vorlith.exe "$work/app/"
export VORLITH_WINE_DIR="$PWD/$work/env"
scripts/wine-env.sh start >/dev/null
trap 'WINEPREFIX="$VORLITH_WINE_DIR/prefix" /usr/lib/wine/wineserver -k || true; scripts/wine-env.sh stop >/dev/null' EXIT
export DISPLAY=":$(cat "$VORLITH_WINE_DIR/display")"
run() { scripts/wine-env.sh run explorer "/desktop=vorlith,1024x700" "$PWD/$work/app/vorlith.exe" >>"$work/run.log" 2>&1 & }
shot() { import -window root "$work/shot.png"; convert "$work/shot.png" -crop 1024x700+0+0 "$1"; }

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

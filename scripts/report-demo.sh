#!/usr/bin/env bash
# Drives the tray action "Create diagnostic report..." of the built exe as a person would, with xdotool
# in a Wine virtual desktop, and saves screenshots into docs/images:
#   report-picker-wine.png   the folder picker with its check box (checked), started in Documents\Vorlith reports
#   report-created-wine.png  the "Diagnostic Report Created" window fitted to its text
#   scripts/report-demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/report-demo
mkdir -p "$work/app" docs/images
cp build/windows-release/bin/vorlith.exe "$work/app/"
export VORLITH_WINE_DIR="$PWD/$work/env"
scripts/wine-env.sh start >/dev/null
trap 'WINEPREFIX="$VORLITH_WINE_DIR/prefix" /usr/lib/wine/wineserver -k || true; scripts/wine-env.sh stop >/dev/null' EXIT
export DISPLAY=":$(cat "$VORLITH_WINE_DIR/display")"
shot() { import -window root "$work/shot.png"; convert "$work/shot.png" -crop 1024x700+0+0 "$1"; }
documents="$VORLITH_WINE_DIR/prefix/drive_c/users/$(id -un)/Documents"
rm -rf "$documents/Vorlith reports"
mkdir -p "$documents/Vorlith reports/Case 1234"

rm -f "$work/app/vorlith.ini"
scripts/wine-env.sh run explorer "/desktop=vorlith,1024x700" "$PWD/$work/app/vorlith.exe" >>"$work/run.log" 2>&1 &
sleep 12
# The tray icon at the right end of the taskbar; its menu: the name, Pre-flight, Create diagnostic report.
xdotool mousemove 1013 690 click 3 sleep 1.5 key Down Down Down Return sleep 4
picker=$(xdotool search --name "Choose a folder for the Vorlith diagnostic report" | head -1)
[ -n "$picker" ] || { echo "report-demo: the picker did not open" >&2; exit 1; }
# Wine's picker at the desktop's top-left corner: the check box, the folder "Case 1234" typed as the
# name, then "Create report here".
xdotool mousemove 114 440 click 1 sleep 0.5 mousemove 519 468 click 1 sleep 0.3 type "Case 1234"
xdotool sleep 1
shot docs/images/report-picker-wine.png
xdotool mousemove 633 495 click 1 sleep 5
shot docs/images/report-created-wine.png
ls -R "$documents/Vorlith reports"
echo "report-demo: saved docs/images/report-picker-wine.png and docs/images/report-created-wine.png"

#!/usr/bin/env bash
# One replay test: makes the case's input, replays it with scripts/replay.sh and measures the output.
#   replay_case.sh CASE WORK_DIR
# CASE:
#   testsrc        the moving pattern with a tone: duration, PSNR (>= 35 dB), size unchanged
#   static-motion  3 s still, then motion: duration, the motion starts at the input's time
#   flash-beep     a flash and a beep every second: duration, A/V offset of each within one frame
#   scale          1280x720 with VideoMaxWidth=640: size 640x360, duration, PSNR against the input
#                  scaled to that size
# Prints the replay's summary and every figure. When the replay cannot run here (no harness, no Wine,
# no Xvfb or PulseAudio) it prints "replay skipped: <reason>" and exits 0; ctest reports that as skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
[ $# -eq 2 ] || {
    echo "usage: replay_case.sh CASE WORK_DIR" >&2
    exit 2
}
case_name=$1
work=$2

skip() {
    echo "replay skipped: $1"
    exit 0
}
[ -x "$root/scripts/replay.sh" ] || skip "scripts/replay.sh is not in this tree"
for tool in ffmpeg ffprobe python3 Xvfb pulseaudio pactl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x /usr/lib/wine/wine64 ] || command -v wine >/dev/null || skip "Wine is not installed"

rm -rf "$work"
mkdir -p "$work"
input=$work/input.mkv
output=$work/output.mp4
settings=()
case $case_name in
testsrc | static-motion | flash-beep) "$here/make_input.sh" "$case_name" "$input" || exit 1 ;;
scale)
    "$here/make_input.sh" scale "$input" || exit 1
    settings=(--setting VideoMaxWidth=640)
    ;;
*)
    echo "replay_case.sh: unknown case '$case_name'" >&2
    exit 2
    ;;
esac

"$root/scripts/replay.sh" "$input" "$output" "${settings[@]}"
status=$?
if [ $status -ne 0 ]; then
    echo "replay: FAIL (scripts/replay.sh exited with $status)"
    exit 1
fi

failed=0
check() {
    "$here/$@" || failed=1
}
check check_duration.py "$input" "$output"
case $case_name in
testsrc)
    check check_psnr.py "$input" "$output" --min-db 35
    check check_size.py "$input" "$output"
    ;;
static-motion) check check_timeline.py "$input" "$output" ;;
flash-beep) check check_av_sync.py "$input" "$output" ;;
scale)
    check check_size.py "$input" "$output" --expect 640x360
    # The program's scaler and ffmpeg's differ in their filters; this catches a wrong picture
    # (shifted, stretched, wrong stride), not the last dB.
    check check_psnr.py "$input" "$output" --min-db 28
    ;;
esac
[ $failed -eq 0 ] && echo "replay.$case_name: ok" || echo "replay.$case_name: FAIL"
exit $failed

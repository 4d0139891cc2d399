#!/usr/bin/env bash
# The long replay, run by hand (it takes the input's length in real time, plus a few minutes):
# 10 minutes of the dimmed moving pattern at 640x360, 30 fps, with a white flash and a 1 kHz beep
# every 10 s (from 5 s on), replayed through the whole recording road under Wine; prints the replay's
# summary, the durations and the A/V offset of every event, the first and the last one included.
#   scripts/replay-long.sh [WORK_DIR] [--minutes N]      (default $VORLITH_BUILD_DIR/replay-long, the build
#                                                         tree being build/windows-release unless set)
# The replay keeps the decoded input and the program's file on disk while it runs (about 23 GB for
# 10 minutes: the stand-in encoder leaves the pictures uncompressed), so it refuses to start with less
# than 3 GB free per minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
checks=$root/tests/replay/checks
work=${VORLITH_BUILD_DIR:-$root/build/windows-release}/replay-long
minutes=10
while [ $# -gt 0 ]; do
    case $1 in
    --minutes) minutes=$2; shift 2 ;;
    -*) echo "usage: scripts/replay-long.sh [WORK_DIR] [--minutes N]" >&2; exit 2 ;;
    *) work=$1; shift ;;
    esac
done

mkdir -p "$work"
need_kb=$((minutes * 3 * 1024 * 1024))
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt "$need_kb" ]; then
    echo "replay-long: $((free_kb / 1048576)) GB free in $work, $((need_kb / 1048576)) GB needed" >&2
    exit 2
fi

input=$work/long.mkv
output=$work/long.mp4
"$checks/make_input.sh" flash-beep "$input" --duration $((minutes * 60)) --every 10 --first 5 --lossy
echo "replay-long: replaying $minutes minutes (started $(date -u +%H:%M:%S) UTC)"
"$root/scripts/replay.sh" "$input" "$output"
status=0
"$checks/check_duration.py" "$input" "$output" || status=1
"$checks/check_av_sync.py" "$input" "$output" || status=1
exit $status

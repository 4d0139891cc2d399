#!/usr/bin/env bash
# ctest replay.smoke: three seconds of a 320x180 test picture with a tone through scripts/replay.sh; the
# run must save, print its summary last, and leave an MP4 that decodes from start to end, lasts about
# as long as the input and is the file the program's manifest describes (its size and SHA-256) (the
# exact measurements are the replay.checks tests').
set -euo pipefail
root="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/vorlith-replay-smoke.XXXXXX")"
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=s=320x180:r=30 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 3 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/input.mp4" </dev/null
"$root/scripts/replay.sh" "$work/input.mp4" "$work/output.mp4" >"$work/log.txt" 2>&1 || {
  cat "$work/log.txt"; echo "replay.smoke: scripts/replay.sh failed"; exit 1; }
cat "$work/log.txt"
summary="$(tail -n 1 "$work/log.txt")"
pattern='^replay: frames_delivered=([0-9]+) frames_written=([0-9]+) ticks=[0-9]+ dropped=[0-9]+ audio_blocks=([0-9]+) clock_jumps=[0-9]+ clock_corrections=[0-9]+ saved=1 exit_code=0$'
[[ "$summary" =~ $pattern ]] || { echo "replay.smoke: unexpected summary line: $summary"; exit 1; }
delivered="${BASH_REMATCH[1]}" written="${BASH_REMATCH[2]}" audio="${BASH_REMATCH[3]}"
[ "$delivered" -gt 0 ] && [ "$written" -gt 0 ] && [ "$audio" -gt 0 ] || {
  echo "replay.smoke: nothing delivered, written or heard"; exit 1; }
for sidecar in json diag.txt stoptrace.txt; do
  [ -s "$work/output.mp4.$sidecar" ] || { echo "replay.smoke: no output.mp4.$sidecar"; exit 1; }
done
errors="$(ffmpeg -v error -i "$work/output.mp4" -fps_mode passthrough -enc_time_base -1 -f null - 2>&1 </dev/null)" || true
[ -z "$errors" ] || { echo "replay.smoke: the MP4 does not decode cleanly: $errors"; exit 1; }
duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/output.mp4")"
python3 -c "import sys; d = float(sys.argv[1]); sys.exit(0 if 2.0 <= d <= 4.0 else 1)" "$duration" || {
  echo "replay.smoke: the MP4 lasts $duration s for a 3 s input"; exit 1; }
python3 - "$work/output.mp4" <<'EOF' || { echo "replay.smoke: the manifest does not describe OUTPUT.mp4"; exit 1; }
import hashlib, json, sys
data = open(sys.argv[1], "rb").read()
record = json.load(open(sys.argv[1] + ".json"))["file"]
sys.exit(0 if record["size_bytes"] == len(data) and record["sha256"] == hashlib.sha256(data).hexdigest() else 1)
EOF
echo "replay.smoke: saved, $written frames written, MP4 of $duration s, as its manifest describes"

#!/usr/bin/env bash
# Replays a known video through the whole recording road under Wine, in real time, and makes a playable
# MP4 of what the program wrote:
#
#   scripts/replay.sh INPUT OUTPUT.mp4 [--preflight-test] [--setting KEY=VALUE]... [--action SECONDS:ACTION]...
#
# INPUT: any video ffmpeg reads, at most 1920x1080, with or without sound. Each --setting overrides one
# key of the settings file for this run (e.g. VideoMaxWidth=640, EnableAdaptiveGovernor=0; an
# OutputFolder=WINDOWS_PATH is where the program records, as for a user). Each --action does at SECONDS
# of INPUT's time line (from its first frame) what a user or Windows does: pause, resume (the pause
# shortcut; the input plays on), stop (the stop shortcut), gpu-lost (from then on the GPU work reports
# the device removed), mic-lost (the microphone client reports its device invalidated once; the
# PulseAudio source stays, so the program's reopen finds it again).
# Writes OUTPUT.mp4 and the program's sidecars as OUTPUT.mp4.json, OUTPUT.mp4.diag.txt and
# OUTPUT.mp4.stoptrace.txt, prints the run's summary as its last line (with exit_code, the exit code a
# command-line recording would end with) and exits non-zero when nothing was kept (a recording that
# ended early with its file kept is assembled too). With --preflight-test the
# recording is the pre-flight dialog's 5-second test: the dialog opens in the replay's process, its
# "Test 5 seconds" is pressed, the test runs through the same road and ends by its own length limit,
# and the dialog's status text (the result, on one line) is printed as "preflight: TEXT" before the
# summary; OUTPUT.mp4 is the test recording (named "...-preflight-test.mp4" by the program) and the
# settings file must be left untouched (exit 1 otherwise). REPLAY_KEEP=DIR keeps the intermediate
# files (input frames, the sink
# writer's dump, the program's output folder) in DIR.
#
# The manifest (OUTPUT.mp4.json) is the program's own, as written: its hash and size are those of the
# file the program saved, which holds a placeholder (the frames and sound went to the dump), not of
# OUTPUT.mp4.
#
# Steps: ffmpeg decodes INPUT to B8G8R8A8 frames with their times and the sound to 48 kHz stereo
# float PCM; vorlith_replay.exe (tests/replay) records them in a Wine environment of its own (with a
# PulseAudio null sink whose monitor is the default microphone); tests/replay/replay_assemble.py
# builds OUTPUT.mp4 from the dump with the program's own time stamps (see there).
set -euo pipefail
# A step that fails without a word of its own still says where the replay ended.
trap 'echo "replay: stopped at line $LINENO (status $?)" >&2' ERR

usage() {
  echo "usage: scripts/replay.sh INPUT OUTPUT.mp4 [--preflight-test] [--setting KEY=VALUE]... [--action SECONDS:ACTION]..." >&2
  exit 2
}

[ $# -ge 2 ] || usage
input="$1"
output="$2"
shift 2
overrides=()
preflight_test=0
actions=()
while [ $# -gt 0 ]; do
  case "$1" in
    --preflight-test) preflight_test=1; shift ;;
    --setting) [ $# -ge 2 ] || usage; overrides+=("$2"); shift 2 ;;
    --setting=*) overrides+=("${1#--setting=}"); shift ;;
    --action) [ $# -ge 2 ] || usage; actions+=("$2"); shift 2 ;;
    --action=*) actions+=("${1#--action=}"); shift ;;
    *) usage ;;
  esac
done
for a in "${actions[@]}"; do
  [[ "$a" =~ ^[0-9]+(\.[0-9]+)?:(pause|resume|stop|gpu-lost|mic-lost)$ ]] ||
    { echo "replay: --action needs SECONDS:ACTION (pause, resume, stop, gpu-lost, mic-lost), not '$a'" >&2; exit 2; }
done
for o in "${overrides[@]}"; do
  [[ "$o" =~ ^[A-Za-z]+=.*$ ]] || { echo "replay: --setting needs KEY=VALUE, not '$o'" >&2; exit 2; }
done
[ -f "$input" ] || { echo "replay: no input file '$input'" >&2; exit 2; }
case "$output" in *.mp4) ;; *) echo "replay: the output must end with .mp4" >&2; exit 2 ;; esac

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/windows-release"
exe="$build/bin/vorlith_replay.exe"
if [ ! -f "$build/build.ninja" ]; then (cd "$root" && cmake --preset windows-release >/dev/null); fi
# The build's own messages (ninja prints its failures on the standard output) show only when it fails.
build_log="$(cd "$root" && cmake --build --preset windows-release --target vorlith_replay 2>&1)" || {
  printf '%s\n' "$build_log" >&2
  echo "replay: building vorlith_replay failed" >&2
  exit 1
}

if [ -n "${REPLAY_KEEP:-}" ]; then
  mkdir -p "$REPLAY_KEEP"
  work="$(cd "$REPLAY_KEEP" && pwd)"
  rm -rf "$work/out" "$work/dump" "$work/assembly" "$work/summary.txt"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/vorlith-replay.XXXXXX")"
fi
env_dir="$build/replay-env"
wine_env() { "$root/scripts/wine-env.sh" --dir "$env_dir" "$@"; }
cleanup() {
  wine_env stop >/dev/null 2>&1 || true
  [ -n "${REPLAY_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
# One replay at a time uses the environment (a second one waits here).
mkdir -p "$env_dir"
exec 8>"$env_dir.lock"
flock 8

# 1. The picture: frames with their presentation times (microseconds from the first frame).
read -r width height rate < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate \
  -of csv=p=0 "$input" | tr ',' ' ')
[ -n "${width:-}" ] || { echo "replay: no video stream in '$input'" >&2; exit 2; }
if [ "$width" -gt 1920 ] || [ "$height" -gt 1080 ]; then
  echo "replay: the input is ${width}x${height}; at most 1920x1080 is replayed" >&2
  exit 2
fi
ffmpeg -v info -nostats -i "$input" -map 0:v:0 -fps_mode passthrough -vf showinfo -pix_fmt bgra \
  -f rawvideo -y "$work/frames.bgra" 2>"$work/showinfo.txt" </dev/null
first_pts="$(python3 - "$work" "$width" "$height" "$rate" <<'EOF'
import re, sys
work, width, height, rate = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
times = [float(m.group(1)) for m in re.finditer(r"\bn:\s*\d+ pts:\s*\S+ pts_time:(\S+)", open(work + "/showinfo.txt").read())]
if not times:
    sys.exit("replay: ffmpeg decoded no frame")
num, _, den = rate.partition("/")
frame = float(den or 1) / float(num) if float(num) > 0 else 1 / 30
us = [round((t - times[0]) * 1e6) for t in times]
with open(work + "/frames.txt", "w") as f:
    f.write("%s %s\n" % (width, height))
    for i, t in enumerate(us):
        duration = us[i + 1] - t if i + 1 < len(us) else round(frame * 1e6)
        f.write("%d %d\n" % (t, max(duration, 1)))
print(times[0])
EOF
)"

# 2. The sound, when there is any: 48 kHz stereo float, starting where its stream starts.
audio_start="$(ffprobe -v error -select_streams a:0 -show_entries stream=start_time -of csv=p=0 "$input" | head -1)"
if [ -n "$audio_start" ]; then
  ffmpeg -v error -i "$input" -map 0:a:0 -ac 2 -ar 48000 -f f32le -y "$work/audio.f32" </dev/null
  [ "$audio_start" = "N/A" ] && audio_start="$first_pts"
  python3 -c "import sys; print('48000 2 %d' % round((float(sys.argv[1]) - float(sys.argv[2])) * 1e6))" \
    "$audio_start" "$first_pts" >"$work/audio.txt"
fi

# 3. The settings: the replay's own, then the overrides (the last value of a key counts).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
declare -A keys=(
  [OutputFolder]="$(windows_path "$work/out")" [CaptureAudio]=0 [CaptureMicrophone]=1 [ShowRecordingHUD]=0
  [OpenFolder]=0 [ShowPreflight]=0 [StartDelaySec]=0 [ShowStartCountdownOverlay]=0 [WriteDiagnostics]=1
)
for o in "${overrides[@]}"; do keys["${o%%=*}"]="${o#*=}"; done
{
  echo "[vorlith]"
  for k in "${!keys[@]}"; do echo "$k=${keys[$k]}"; done
} >"$work/settings.ini"

# The actions, in microseconds of the input's time line.
: >"$work/actions.txt"
for a in "${actions[@]}"; do
  python3 -c "import sys; s, _, n = sys.argv[1].partition(':'); print('%d %s' % (round(float(s) * 1e6), n))" \
    "$a" >>"$work/actions.txt"
done

# 4. The recording, in the replay's own Wine environment; the null sink's monitor is the microphone.
wine_env start --audio
export PULSE_SERVER="unix:$env_dir/pulse/native"
# A sink at the rate the sound is played and recorded at, so that nothing in between resamples.
if ! pactl list short sinks | grep -q '^[0-9]*\sreplay_null\s'; then
  pactl load-module module-null-sink sink_name=replay_null rate=48000 channels=2 format=float32le >/dev/null
fi
pactl set-default-sink replay_null
pactl set-default-source replay_null.monitor
settings_before="$(sha256sum <"$work/settings.ini")"
exe_args=("$(windows_path "$work")")
[ "$preflight_test" = 1 ] && exe_args+=(--preflight-test)
status=0
wine_env run "$exe" "${exe_args[@]}" >"$work/run.txt" 2>&1 || status=$?
wine_env stop
grep -v '^replay: frames_delivered=\|^preflight: ' "$work/run.txt" >&2 || true
if [ "$preflight_test" = 1 ]; then
  grep '^preflight: ' "$work/run.txt" | tr -d '\r' || echo "preflight: (no result)"
  if [ "$(sha256sum <"$work/settings.ini")" != "$settings_before" ]; then
    echo "replay: the pre-flight test changed the settings file" >&2
    status=1
  fi
fi
summary="$(tr -d '\r' <"$work/summary.txt" 2>/dev/null || echo "replay: frames_delivered=0 frames_written=0 ticks=0 dropped=0 audio_blocks=0 clock_jumps=0 clock_corrections=0 saved=0 exit_code=2")"

# 5. The MP4 and the sidecars.
if [ "$status" -eq 0 ]; then
  mkdir -p "$work/assembly"
  if ! python3 "$root/tests/replay/replay_assemble.py" "$work/dump" "$work/assembly" "$output"; then
    echo "replay: OUTPUT.mp4 could not be built from the dump" >&2
    status=1
  fi
  for sidecar in json diag.txt stoptrace.txt; do
    if [ -f "$work/out/replay.mp4.$sidecar" ]; then cp "$work/out/replay.mp4.$sidecar" "$output.$sidecar"; fi
  done
fi
echo "$summary"
exit "$status"

#!/usr/bin/env bash
# Replays a known video through the whole recording road under Wine, in real time; OUTPUT.mp4 is the
# file the program itself wrote:
#
#   scripts/replay.sh INPUT OUTPUT.mp4 [--preflight-test] [--system-audio FILE] [--setting KEY=VALUE]...
#                     [--action SECONDS:ACTION]...
#
# INPUT: any video ffmpeg reads, at most 1920x1080, with or without sound. Each --setting overrides one
# key of the settings file for this run (e.g. VideoMaxWidth=640, EnableAdaptiveGovernor=0; an
# OutputFolder=WINDOWS_PATH is where the program records, as for a user). Each --action does at SECONDS
# of INPUT's time line (from its first frame) what a user or Windows does: pause, resume (the pause
# shortcut; the input plays on), stop (the stop shortcut), gpu-lost (from then on the GPU work reports
# the device removed), mic-lost (the microphone client reports its device invalidated once; the
# PulseAudio source stays, so the program's reopen finds it again), crash (the process ends at once,
# as a crash or a power loss would end it; see below), end-session (a sign-out: the main window gets
# WM_QUERYENDSESSION, then WM_ENDSESSION with TRUE and lParam 0, and the process ends as soon as that
# handler returns, as Windows ends it; the summary gains end_session_ms=N, how long the handler took,
# and OUTPUT.mp4 is the file as the disk held it then, with OUTPUT.mp4.manifest-pending when the
# manifest was left to the next start).
# With --system-audio FILE, FILE's sound (any file ffmpeg reads) is what the program's whole-system
# loopback client hears, through a double of that client (Wine has no loopback capture), on the same
# time line as INPUT (FILE's time 0 at INPUT's first frame), while INPUT's own sound still reaches the
# program's real microphone client; CaptureAudio is then 1 unless a --setting says otherwise.
# Writes OUTPUT.mp4 and the program's sidecars as OUTPUT.mp4.json, OUTPUT.mp4.diag.txt and
# OUTPUT.mp4.stoptrace.txt, prints the run's summary as its last line (with exit_code, the exit code a
# command-line recording would end with) and exits non-zero when nothing was kept (a recording that
# ended early with its file kept is copied too). With --preflight-test the
# recording is the pre-flight dialog's 5-second test: the dialog opens in the replay's process, its
# "Test 5 seconds" is pressed, the test runs through the same road and ends by its own length limit,
# and the dialog's status text (the result, on one line) is printed as "preflight: TEXT" before the
# summary; OUTPUT.mp4 is the test recording (named "...-preflight-test.mp4" by the program) and the
# settings file must be left untouched (exit 1 otherwise). REPLAY_KEEP=DIR keeps the intermediate
# files (input frames, the program's output folder) in DIR.
#
# The video is encoded by a lossless stand-in H.264 encoder and the sound by a lossless stand-in FLAC
# encoder (Wine has no encoders; see tests/replay/replay_stand_in_encoders.h), so VideoCodec is H264
# and AudioCodec FLAC whatever is asked (the script says so when another was asked), and
# FragmentedOutput must be 1 (the program's own MP4 writer; the platform's MP4 sink does not exist
# under Wine). The file, its fragments, finishing, rename, hash and manifest are the program's own.
#
# After a crash the recording's unfinished file (.tmp.mp4) is copied as the disk held it to
# OUTPUT.tmp.mp4, the program is started again in the same folder (its start-up recovery, 11 s after
# the file's last write: the recovery leaves alone a file written within the last 10 s), and the file
# it recovered becomes OUTPUT.mp4 with its "recovered" manifest as OUTPUT.mp4.json. The summary line
# then starts "replay: crashed=1".
#
# Build tree: $VORLITH_BUILD_DIR (default build/windows-release; vorlith_replay is built there first
# unless REPLAY_BUILD=0).
#
# Steps: ffmpeg decodes INPUT to B8G8R8A8 frames with their times and the sound to 48 kHz stereo
# float PCM; vorlith_replay.exe (tests/replay) records them in a Wine environment of its own (with a
# PulseAudio null sink whose monitor is the default microphone).
set -euo pipefail
# A step that fails without a word of its own still says where the replay ended.
trap 'echo "replay: stopped at line $LINENO (status $?)" >&2' ERR

usage() {
  echo "usage: scripts/replay.sh INPUT OUTPUT.mp4 [--preflight-test] [--system-audio FILE] [--setting KEY=VALUE]... [--action SECONDS:ACTION]..." >&2
  exit 2
}

[ $# -ge 2 ] || usage
input="$1"
output="$2"
shift 2
overrides=()
preflight_test=0
actions=()
system_audio=""
while [ $# -gt 0 ]; do
  case "$1" in
    --preflight-test) preflight_test=1; shift ;;
    --system-audio) [ $# -ge 2 ] || usage; system_audio="$2"; shift 2 ;;
    --system-audio=*) system_audio="${1#--system-audio=}"; shift ;;
    --setting) [ $# -ge 2 ] || usage; overrides+=("$2"); shift 2 ;;
    --setting=*) overrides+=("${1#--setting=}"); shift ;;
    --action) [ $# -ge 2 ] || usage; actions+=("$2"); shift 2 ;;
    --action=*) actions+=("${1#--action=}"); shift ;;
    *) usage ;;
  esac
done
for a in "${actions[@]}"; do
  [[ "$a" =~ ^[0-9]+(\.[0-9]+)?:(pause|resume|stop|gpu-lost|mic-lost|crash|end-session)$ ]] ||
    { echo "replay: --action needs SECONDS:ACTION (pause, resume, stop, gpu-lost, mic-lost, crash, end-session), not '$a'" >&2; exit 2; }
done
for o in "${overrides[@]}"; do
  [[ "$o" =~ ^[A-Za-z]+=.*$ ]] || { echo "replay: --setting needs KEY=VALUE, not '$o'" >&2; exit 2; }
done
[ -f "$input" ] || { echo "replay: no input file '$input'" >&2; exit 2; }
[ -z "$system_audio" ] || [ -f "$system_audio" ] || { echo "replay: no system-audio file '$system_audio'" >&2; exit 2; }
case "$output" in *.mp4) ;; *) echo "replay: the output must end with .mp4" >&2; exit 2 ;; esac

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORLITH_BUILD_DIR:-$root/build/windows-release}"
build="$(mkdir -p "$build" && cd "$build" && pwd)"
exe="$build/bin/vorlith_replay.exe"
if [ "${REPLAY_BUILD:-1}" != 0 ]; then
  if [ ! -f "$build/build.ninja" ]; then
    if [ "$build" = "$root/build/windows-release" ]; then
      (cd "$root" && cmake --preset windows-release >/dev/null)
    else
      echo "replay: $build is not a configured build tree" >&2
      exit 2
    fi
  fi
  # The build's own messages (ninja prints its failures on the standard output) show only when it fails.
  build_log="$(cmake --build "$build" --target vorlith_replay 2>&1)" || {
    printf '%s\n' "$build_log" >&2
    echo "replay: building vorlith_replay failed" >&2
    exit 1
  }
fi
[ -f "$exe" ] || { echo "replay: no $exe" >&2; exit 2; }

if [ -n "${REPLAY_KEEP:-}" ]; then
  mkdir -p "$REPLAY_KEEP"
  work="$(cd "$REPLAY_KEEP" && pwd)"
  rm -rf "$work/out" "$work/summary.txt" "$work/crash.txt" "$work/system_audio.txt" "$work/system_audio.f32"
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

# The whole-system sound (--system-audio): 48 kHz stereo float, FILE's time 0 at INPUT's first frame.
if [ -n "$system_audio" ]; then
  system_start="$(ffprobe -v error -select_streams a:0 -show_entries stream=start_time -of csv=p=0 "$system_audio" | head -1)"
  [ -n "$system_start" ] || { echo "replay: no sound in '$system_audio'" >&2; exit 2; }
  ffmpeg -v error -i "$system_audio" -map 0:a:0 -ac 2 -ar 48000 -f f32le -y "$work/system_audio.f32" </dev/null
  [ "$system_start" = "N/A" ] && system_start=0
  python3 -c "import sys; print('48000 2 %d' % round(float(sys.argv[1]) * 1e6))" "$system_start" \
    >"$work/system_audio.txt"
fi

# 3. The settings: the replay's own, then the overrides (the last value of a key counts).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
declare -A keys=(
  [OutputFolder]="$(windows_path "$work/out")" [CaptureAudio]=0 [CaptureMicrophone]=1 [ShowRecordingHUD]=0
  [OpenFolder]=0 [ShowPreflight]=0 [StartDelaySec]=0 [ShowStartCountdownOverlay]=0 [WriteDiagnostics]=1
  [VideoCodec]=H264 [AudioCodec]=FLAC [FragmentedOutput]=1 [FragmentedOutputSet]=1
)
[ -z "$system_audio" ] || keys[CaptureAudio]=1
for o in "${overrides[@]}"; do keys["${o%%=*}"]="${o#*=}"; done
# Wine has no encoders: the stand-in ones are H.264 and FLAC, and the file is the program's own writer's.
if [ "${keys[VideoCodec]}" != H264 ]; then
  echo "replay: VideoCodec=${keys[VideoCodec]} asked; the replay's stand-in video encoder is H.264, so H.264 is recorded" >&2
  keys[VideoCodec]=H264
fi
if [ "${keys[AudioCodec]}" != FLAC ]; then
  echo "replay: AudioCodec=${keys[AudioCodec]} asked; the replay's stand-in audio encoder is FLAC, so FLAC is recorded" >&2
  keys[AudioCodec]=FLAC
fi
if [ "${keys[FragmentedOutput]}" != 1 ]; then
  echo "replay: FragmentedOutput=1 is replayed only (the platform's MP4 sink does not exist under Wine)" >&2
  exit 2
fi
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
grep -v '^replay: frames_delivered=\|^preflight: ' "$work/run.txt" >&2 || true
if [ "$preflight_test" = 1 ]; then
  grep '^preflight: ' "$work/run.txt" | tr -d '\r' || echo "preflight: (no result)"
  if [ "$(sha256sum <"$work/settings.ini")" != "$settings_before" ]; then
    echo "replay: the pre-flight test changed the settings file" >&2
    status=1
  fi
fi

# 5. A crash: the unfinished file as the disk holds it, then a later start of the program recovers it.
linux_path() { local p="${1#[Zz]:}"; printf '%s' "${p//\\//}"; }
if [ -f "$work/crash.txt" ] && [ ! -f "$work/summary.txt" ]; then
  read -r crash_facts <"$work/crash.txt"
  tmp="$(linux_path "$(sed -n 2p "$work/crash.txt" | tr -d '\r')")"
  kept_tmp="${output%.mp4}.tmp.mp4"
  tmp_bytes=0
  rm -f "$kept_tmp"
  if [ -f "$tmp" ]; then
    tmp_bytes="$(stat -c %s "$tmp")"
    cp "$tmp" "$kept_tmp"
  fi
  echo "replay: the process ended at once (exit status $status); ${tmp_bytes} bytes in $tmp, copied to $kept_tmp" >&2
  folder="$(dirname "$tmp")"
  before="$(ls "$folder")"
  # The recovery leaves alone a file written within the last 10 s (another instance may still be
  # writing it): the later start comes 11 s after the file's last write.
  if [ -f "$tmp" ]; then
    wait_s=$(( $(stat -c %Y "$tmp") + 11 - $(date +%s) ))
    [ "$wait_s" -le 0 ] || sleep "$wait_s"
  fi
  recover_status=0
  wine_env run "$exe" "$(windows_path "$work")" --recover >"$work/recover.txt" 2>&1 || recover_status=$?
  tr -d '\r' <"$work/recover.txt" >&2
  recovered=""
  for name in $(comm -13 <(printf '%s\n' "$before" | sort) <(ls "$folder" | sort)); do
    case "$name" in *.mp4) recovered="$folder/$name" ;; esac
  done
  wine_env stop
  if [ -f "$folder/RECOVERED-RECORDINGS.txt" ]; then
    echo "replay: RECOVERED-RECORDINGS.txt:" >&2
    tr -d '\r' <"$folder/RECOVERED-RECORDINGS.txt" >&2
  fi
  status=1
  if [ "$recover_status" = 0 ] && [ -n "$recovered" ]; then
    cp "$recovered" "$output"
    [ -f "$recovered.json" ] && cp "$recovered.json" "$output.json"
    status=0
  fi
  echo "replay: crashed=1 $crash_facts tmp_bytes=$tmp_bytes recovered=$([ "$status" = 0 ] && echo 1 || echo 0) tmp=$kept_tmp"
  exit "$status"
fi
wine_env stop
summary="$(tr -d '\r' <"$work/summary.txt" 2>/dev/null || echo "replay: frames_delivered=0 frames_written=0 ticks=0 dropped=0 audio_blocks=0 clock_jumps=0 clock_corrections=0 saved=0 exit_code=2")"

# 6. OUTPUT.mp4 and the sidecars: the program's file (vorlith_replay copies it to out/replay.mp4 when
# the program recorded elsewhere).
if [ "$status" -eq 0 ]; then
  for ext in "" .json .diag.txt .stoptrace.txt .manifest-pending; do
    rm -f "$output$ext"
    if [ -f "$work/out/replay.mp4$ext" ]; then cp "$work/out/replay.mp4$ext" "$output$ext"; fi
  done
  [ -f "$output" ] || { echo "replay: the program left no file" >&2; status=1; }
fi
echo "$summary"
exit "$status"

#!/usr/bin/env bash
# One replay test: makes the case's input, replays it with scripts/replay.sh and measures the output.
#   replay_case.sh CASE WORK_DIR
# CASE:
#   testsrc        the moving pattern with a tone: duration, PSNR (>= 35 dB), size unchanged
#   static-motion  3 s still, then motion: duration, the motion starts at the input's time
#   flash-beep     a flash and a beep every second (320x180): duration, A/V offset of each within one frame
#   scale          1280x720 with VideoMaxWidth=640: size 640x360, duration, PSNR against the input
#                  scaled to that size
#   pause          14 s of flash-beep (320x180) paused from 3.0 s to 12.2 s of the input (longer than the
#                  encoder watchdog's 8 s): saved with exit code 0, 9.2 s shorter than the input, the
#                  manifest's paused_ms, A/V of each flash outside the pause within one frame
#   gpu-lost       4 s of flash-beep (320x180), the graphics device lost at 2.0 s: the file is kept,
#                  exit code 3, the manifest's result "stopped_early"
#   mic-lost       5 s of flash-beep (320x180), the microphone lost at 2.0 s (between two beeps) and
#                  reopened by the program: saved with exit code 0, one loss in the .diag.txt sidecar,
#                  duration, A/V of each flash within one frame (the beeps after the loss stay in sync)
#   crash          4 s of the pattern with a tone (320x180), the process ended at once at 2.5 s: the
#                  summary says crashed=1, the unfinished file was kept (a fragmented MP4), and the
#                  program's next start recovered it into a standard MP4 of about 2.5 s (within 1.5 s)
#                  with sound and a "recovered" manifest of its size and hash
#   end-session    6 s of the pattern with a tone (320x180), a sign-out at 3.0 s: the WM_ENDSESSION
#                  handler returned within 4.5 s (Windows ends a program 5 s after sending it), the file
#                  on disk plays about 3 s (within 1.5 s) and its manifest exists or is left to the
#                  pending marker for the next start
#   audio-tracks   4 s of flash-beep (320x180; 1 kHz beeps at 0.5, 1.5, 2.5, 3.5 s through the microphone)
#                  with AudioTracks=1 and --system-audio of 3 kHz bursts at 1, 2, 3 s (the whole-system
#                  loopback double): tracks "Mix", "System audio", "Microphone" of one length, the bursts
#                  heard on the system track and the mix (within 50 ms of their time) and not on the
#                  microphone track, the beeps on the microphone track and the mix and not on the system
#                  track; the manifest and the .diag.txt name the three tracks
#   constant-rate  static-motion (320x180) with ConstantFrameRate=1, paused from 1.0 s to 2.0 s (inside the
#                  still stretch): duration less the pause, every frame one interval of the replay's
#                  60 Hz (the still stretch repeats the picture, across the pause too), each frame the
#                  input's picture of its time (the motion included), the pause as the manifest gives it
#   preflight-test 8 s of the pattern with a tone (320x180), recorded as the pre-flight dialog's 5-second
#                  test: about 5 s of video, a name ending "-preflight-test", a result that reports the
#                  microphone's signal, the settings file untouched (replay.sh fails otherwise)
# Prints the replay's summary and every figure. When the replay cannot run here (no harness, no Wine,
# no Xvfb or PulseAudio), or the sound player could not keep to its schedule (below), it prints
# "replay skipped: <reason>" and exits 0; ctest reports that as skipped.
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
options=()
pause_start=3.0
pause_end=12.2
crash_at=2.5
end_session_at=3.0
# The stand-in encoder writes pictures uncompressed (1.5 bytes a pixel): the cases that do not measure
# the picture record a small one.
small=320x180
case $case_name in
testsrc | static-motion) "$here/make_input.sh" "$case_name" "$input" || exit 1 ;;
flash-beep) "$here/make_input.sh" flash-beep "$input" --size "$small" || exit 1 ;;
constant-rate)
    "$here/make_input.sh" static-motion "$input" --size "$small" || exit 1
    options=(--setting ConstantFrameRate=1 --action 1.0:pause --action 2.0:resume)
    ;;
audio-tracks)
    "$here/make_input.sh" flash-beep "$input" --size "$small" || exit 1
    # A sound only the system side hears: 50 ms of 3 kHz at 1, 2 and 3 s, between the input's beeps.
    system_sound=$work/system.wav
    ffmpeg -hide_banner -loglevel error -y -f lavfi \
        -i "aevalsrc=exprs='if(gte(t,1)*lt(mod(t,1),0.05),0.5*sin(2*PI*3000*(t-1)),0)':sample_rate=48000:duration=4" \
        -c:a pcm_s16le "$system_sound" </dev/null || exit 1
    options=(--system-audio "$system_sound" --setting AudioTracks=1)
    ;;
scale)
    "$here/make_input.sh" scale "$input" || exit 1
    options=(--setting VideoMaxWidth=640)
    ;;
pause)
    "$here/make_input.sh" flash-beep "$input" --duration 14 --size "$small" || exit 1
    options=(--action "$pause_start:pause" --action "$pause_end:resume")
    ;;
gpu-lost)
    "$here/make_input.sh" flash-beep "$input" --size "$small" || exit 1
    options=(--action 2.0:gpu-lost)
    ;;
mic-lost)
    "$here/make_input.sh" flash-beep "$input" --duration 5 --size "$small" || exit 1
    options=(--action 2.0:mic-lost)
    ;;
crash)
    "$here/make_input.sh" testsrc "$input" --duration 4 --size "$small" || exit 1
    options=(--action "$crash_at:crash")
    ;;
end-session)
    "$here/make_input.sh" testsrc "$input" --duration 6 --size "$small" || exit 1
    options=(--action "$end_session_at:end-session")
    ;;
preflight-test)
    "$here/make_input.sh" testsrc "$input" --duration 8 --size "$small" || exit 1
    options=(--preflight-test --setting EnableLimitLength=0 --setting LimitLength=60)
    ;;
*)
    echo "replay_case.sh: unknown case '$case_name'" >&2
    exit 2
    ;;
esac

"$root/scripts/replay.sh" "$input" "$output" "${options[@]}" 2>&1 | tee "$work/replay.log"
status=${PIPESTATUS[0]}
if [ $status -ne 0 ]; then
    echo "replay: FAIL (scripts/replay.sh exited with $status)"
    exit 1
fi

# Whether the sound reached the null sink on time: under Wine the player's stream stalls now and then
# (Wine's audio timer starved on a busy machine), and then what the program recorded says nothing about
# the program. The player reports how far it strayed from its schedule; beyond one frame (33 ms at
# 30 fps) the sound's figures are printed but not judged.
sound_judged=1
sound_note=""
stray=$(sed -n 's/.*replay\.audio_done .*max_offset_ms=\(-\{0,1\}[0-9.]*\).*/\1/p' "$work/replay.log" | tail -1)
if [ -n "$stray" ] && awk -v s="$stray" 'BEGIN { exit !(s > 33.3 || s < -33.3) }'; then
    sound_judged=0
    sound_note="the sound player strayed ${stray} ms from its schedule under Wine (more than one frame)"
fi

summary=$(grep '^replay: frames_delivered=' "$work/replay.log" | tail -1)
summary_value() { sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<<"$summary"; }
manifest_value() { python3 -c "import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$output.json" "$1"; }

failed=0
check() {
    "$here/$@" || failed=1
}
# A check of the sound: judged like the picture's, unless the player strayed (above).
sound_check() {
    if [ $sound_judged -eq 1 ]; then
        check "$@"
    else
        "$here/$@" || true
    fi
}
if [ "$case_name" = crash ]; then
    # No summary from the process: the script's crash line, the file as the disk held it, and the
    # program's next start's recovery.
    summary=$(grep '^replay: crashed=' "$work/replay.log" | tail -1)
    tmp_bytes=$(sed -n 's/.* tmp_bytes=\([0-9]*\).*/\1/p' <<<"$summary")
    echo "crash: ${summary:-no crash summary}"
    if [ -z "$summary" ] || [ "${tmp_bytes:-0}" -le 0 ] || [ ! -s "${output%.mp4}.tmp.mp4" ]; then
        echo "replay.$case_name: FAIL (want a crash summary and the unfinished file kept)"
        exit 1
    fi
    check check_recovered.py "$output" --crash-at "$crash_at" --unfinished "${output%.mp4}.tmp.mp4"
    if [ $failed -ne 0 ]; then
        echo "replay.$case_name: FAIL"
        exit 1
    fi
    echo "replay.$case_name: ok"
    exit 0
fi
if [ "$case_name" = end-session ]; then
    # The process ended when the handler returned: what the disk held then is the recording.
    took=$(summary_value end_session_ms)
    length=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$output" 2>/dev/null)
    echo "end-session: end_session_ms=${took:-none} video=${length:-none} s manifest=$([ -f "$output.json" ] && echo written || echo no) marker=$([ -f "$output.manifest-pending" ] && echo kept || echo no)"
    [ -n "$took" ] && [ "$took" -lt 4500 ] || {
        echo "end-session: the WM_ENDSESSION handler took ${took:-an unknown time} ms (Windows ends the program 5 s after sending it)"
        failed=1
    }
    awk -v d="${length:-0}" -v t="$end_session_at" 'BEGIN { exit !(d >= t - 1.5 && d <= t + 1.5) }' || {
        echo "end-session: the file on disk plays ${length:-no} s, not about $end_session_at"
        failed=1
    }
    [ -f "$output.json" ] || [ -f "$output.manifest-pending" ] || {
        echo "end-session: neither the manifest nor its pending marker was on disk"
        failed=1
    }
    if [ $failed -ne 0 ]; then
        echo "replay.$case_name: FAIL"
        exit 1
    fi
    echo "replay.$case_name: ok"
    exit 0
fi
if [ "$case_name" = preflight-test ]; then
    # The test's own length limit ends it: about 5 s of the 8 s input.
    length=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$output")
    echo "preflight-test: video $length s"
    awk -v d="$length" 'BEGIN { exit !(d >= 4.5 && d <= 5.6) }' || {
        echo "preflight-test: the test recorded $length s, not about 5"
        failed=1
    }
    grep -q '"[^"]*-preflight-test\.mp4"' "$output.json" || {
        echo "preflight-test: the manifest does not name a -preflight-test file"
        failed=1
    }
    result=$(grep '^preflight: ' "$work/replay.log" | tail -1)
    case $result in
    "preflight: 5-second test saved as "*"-preflight-test.mp4. Microphone: signal detected ("*" dBFS). "*) ;;
    *)
        echo "preflight-test: the result does not report the microphone's signal: $result"
        failed=1
        ;;
    esac
    if [ $failed -ne 0 ]; then
        echo "replay.$case_name: FAIL"
        exit 1
    fi
    echo "replay.$case_name: ok"
    exit 0
fi
if [ "$case_name" = gpu-lost ]; then
    # Ended early: no length to compare; the outcome is the check.
    result=$(manifest_value result)
    code=$(summary_value exit_code)
    echo "gpu-lost: result=$result exit_code=$code"
    if [ "$result" != stopped_early ] || [ "$code" != 3 ]; then
        echo "replay.$case_name: FAIL (want result stopped_early and exit code 3)"
        exit 1
    fi
    echo "replay.$case_name: ok"
    exit 0
fi
paused=()
if [ "$case_name" = constant-rate ]; then
    # The pause as the recording took it: the manifest's paused_ms from 1.0 s of the input on.
    paused_ms=$(manifest_value paused_ms)
    cfr_pause_end=$(awk -v p="$paused_ms" 'BEGIN { printf "%.3f", 1.0 + p / 1000 }')
    paused=(--paused "$(awk -v p="$paused_ms" 'BEGIN { printf "%.3f", p / 1000 }')")
    echo "constant-rate: paused_ms=$paused_ms"
fi
if [ "$case_name" = pause ]; then
    pause_length=$(awk -v a="$pause_start" -v b="$pause_end" 'BEGIN { printf "%.3f", b - a }')
    paused=(--paused "$pause_length")
    paused_ms=$(manifest_value paused_ms)
    code=$(summary_value exit_code)
    echo "pause: paused_ms=$paused_ms exit_code=$code saved=$(summary_value saved)"
    if [ "$code" != 0 ] || [ "$(summary_value saved)" != 1 ] ||
        ! awk -v p="$paused_ms" -v l="$pause_length" 'BEGIN { exit !(p >= l * 1000 - 200 && p <= l * 1000 + 200) }'; then
        echo "pause: FAIL (want the recording saved with exit code 0 and paused_ms within 200 ms of the pause)"
        failed=1
    fi
fi
if [ "$case_name" = mic-lost ]; then
    code=$(summary_value exit_code)
    lost=$(sed -n 's/^mic_device_lost_count=\([0-9]*\).*/\1/p' "$output.diag.txt")
    gap=$(sed -n 's/^mic_device_gap_ms=\([0-9]*\).*/\1/p' "$output.diag.txt")
    echo "mic-lost: exit_code=$code saved=$(summary_value saved) mic_device_lost_count=$lost mic_device_gap_ms=$gap"
    if [ "$code" != 0 ] || [ "$(summary_value saved)" != 1 ] || [ "$lost" != 1 ]; then
        echo "mic-lost: FAIL (want the recording saved with exit code 0 and one microphone loss in the sidecar)"
        failed=1
    fi
fi
check check_duration.py "$input" "$output" --video-only "${paused[@]}"
sound_check check_duration.py "$input" "$output" "${paused[@]}"
case $case_name in
testsrc)
    check check_psnr.py "$input" "$output" --min-db 35
    check check_size.py "$input" "$output"
    ;;
static-motion) check check_timeline.py "$input" "$output" ;;
constant-rate)
    # The replay's compositor runs at a fixed 60 Hz: the recording's nominal rate.
    check check_constant_rate.py "$input" "$output" --rate 60 --paused "1.0:$cfr_pause_end"
    ;;
audio-tracks)
    # The system side comes through the loopback double exactly on the input's time line, but the tracks
    # share the mix's clock, which also follows the microphone's packets as Wine stamps them (see
    # flash-beep; 10 corrections in 4 s here): the bursts land within 50 ms. The microphone's beeps are
    # timed by flash-beep's check, not here.
    sound_check check_tracks.py "$output" --names "Mix,System audio,Microphone" --tolerance 0.05 \
        --sound "3000@1,2,3=Mix!,System audio!" --sound "1000@0.5,1.5,2.5,3.5=Mix,Microphone"
    tracks=$(python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['audio']['tracks'])" "$output.json")
    diag_tracks=$(tr -d '\r' <"$output.diag.txt" | sed -n 's/^audio_tracks=//p')
    echo "audio-tracks: manifest $tracks; .diag.txt $diag_tracks"
    [ "$tracks" = "['Mix', 'System audio', 'Microphone']" ] && [ "$diag_tracks" = "Mix, System audio, Microphone" ] || {
        echo "audio-tracks: the manifest or the .diag.txt does not name the three tracks"
        failed=1
    }
    ;;
flash-beep | mic-lost)
    # One frame at 30 fps. Under Wine the microphone's packets carry the time Wine read them (about
    # +-10 ms each); the mixer's clock follows the first and counts frames from there, so a beep lands
    # within about 12 ms of its flash.
    sound_check check_av_sync.py "$input" "$output" --tolerance-frames 1
    ;;
pause) sound_check check_av_sync.py "$input" "$output" --tolerance-frames 1 --paused "$pause_start:$pause_end" ;;
scale)
    check check_size.py "$input" "$output" --expect 640x360
    # The program's scaler and ffmpeg's differ in their filters; this catches a wrong picture
    # (shifted, stretched, wrong stride), not the last dB.
    check check_psnr.py "$input" "$output" --min-db 28
    ;;
esac
if [ $failed -ne 0 ]; then
    echo "replay.$case_name: FAIL"
    exit 1
fi
# Everything judged passed; a sound that could not be judged leaves the case not run, except where
# the case is about the picture alone.
[ $sound_judged -eq 1 ] || [ "$case_name" = constant-rate ] || skip "$sound_note; the picture's checks passed"
echo "replay.$case_name: ok"

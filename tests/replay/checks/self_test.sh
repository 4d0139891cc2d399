#!/usr/bin/env bash
# Tests the replay checks themselves, without a replay: makes small inputs with make_input.sh, fakes
# "replayed" outputs from them with ffmpeg (some faithful, some with one known fault) and requires
# each check to pass the faithful ones and fail each faulty one. Needs ffmpeg and python3 only.
#   self_test.sh [WORK_DIR]     (default: a temporary directory, removed afterwards)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 1 ]; then
    work=$1
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
cd "$work" || exit 2

wrong=0
# expect pass|fail NAME COMMAND...: runs the check and compares its verdict with the expectation.
expect() {
    local want=$1 name=$2
    shift 2
    local output status verdict
    output=$("$@" 2>&1)
    status=$?
    if [ $status -eq 0 ]; then verdict=pass; elif [ $status -eq 1 ]; then verdict=fail; else verdict="error($status)"; fi
    if [ "$verdict" = "$want" ]; then
        echo "ok    $name: ${want} ($(echo "$output" | tail -n 1))"
    else
        echo "WRONG $name: expected $want, got $verdict"
        echo "$output" | sed 's/^/      /'
        wrong=$((wrong + 1))
    fi
}

# A fake output as the replay writes it: H.264 in MP4, BT.709 colour declared, AAC audio.
x264=(-c:v libx264 -preset ultrafast -crf 16 -pix_fmt yuv420p)
bt709=(-colorspace bt709 -color_primaries bt709 -color_trc bt709)
fake() {
    local out=$1
    shift
    ffmpeg -hide_banner -loglevel error -y "$@" -c:a aac -b:a 192k "$out" || exit 2
}

small=(--size 320x180)
"$here/make_input.sh" testsrc testsrc.mkv "${small[@]}" --duration 2 || exit 2
"$here/make_input.sh" static-motion static.mkv "${small[@]}" --duration 3.5 || exit 2
"$here/make_input.sh" flash-beep flash.mkv "${small[@]}" --duration 2.5 || exit 2
"$here/make_input.sh" scale scale.mkv --size 640x360 --duration 1 || exit 2

# Faithful: converted to BT.709 and declared so, frames only where the picture changes (as the
# recording writes them), 60 fps time base.
to709="scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"
fake good.mp4 -i testsrc.mkv -vf "$to709" "${bt709[@]}" "${x264[@]}" -fps_mode vfr -r 60
expect pass "duration of a faithful replay" "$here/check_duration.py" testsrc.mkv good.mp4
expect pass "PSNR of a faithful replay" "$here/check_psnr.py" testsrc.mkv good.mp4
expect pass "size of a replay that does not scale" "$here/check_size.py" testsrc.mkv good.mp4

fake cut.mp4 -i testsrc.mkv -t 1.5 -vf "$to709" "${bt709[@]}" "${x264[@]}"
expect fail "duration with 0.5 s cut off" "$here/check_duration.py" testsrc.mkv cut.mp4
fake video_cut.mp4 -i testsrc.mkv -vf "$to709,trim=duration=1.7" "${bt709[@]}" "${x264[@]}"
expect fail "duration with the video 0.3 s short" "$here/check_duration.py" testsrc.mkv video_cut.mp4

fake blurred.mp4 -i testsrc.mkv -vf "boxblur=4,$to709" "${bt709[@]}" -c:v libx264 -preset veryfast -b:v 60k
expect fail "PSNR of a blurred, starved picture" "$here/check_psnr.py" testsrc.mkv blurred.mp4
fake late.mp4 -i testsrc.mkv -vf "setpts=PTS+1/(30*TB),$to709" "${bt709[@]}" "${x264[@]}"
expect fail "PSNR of a picture one frame late" "$here/check_psnr.py" testsrc.mkv late.mp4
fake untagged.mp4 -i testsrc.mkv -vf "$to709" "${x264[@]}"
expect fail "PSNR of BT.709 data declared as nothing" "$here/check_psnr.py" testsrc.mkv untagged.mp4
fake short_video.mp4 -i testsrc.mkv -vf "$to709,trim=duration=1" "${bt709[@]}" "${x264[@]}"
expect fail "PSNR with half the frames missing" "$here/check_psnr.py" testsrc.mkv short_video.mp4

fake scaled.mp4 -i scale.mkv -vf "scale=320:180:flags=bicubic,$to709" "${bt709[@]}" "${x264[@]}"
expect pass "size scaled as expected" "$here/check_size.py" scale.mkv scaled.mp4 --expect 320x180
expect pass "PSNR of a scaled replay against the scaled input" "$here/check_psnr.py" scale.mkv scaled.mp4
fake unscaled.mp4 -i scale.mkv -vf "$to709" "${bt709[@]}" "${x264[@]}"
expect fail "size not scaled" "$here/check_size.py" scale.mkv unscaled.mp4 --expect 320x180

fake static_good.mp4 -i static.mkv -vf "mpdecimate=hi=1:lo=1:frac=0,$to709" "${bt709[@]}" "${x264[@]}" -fps_mode vfr
expect pass "time line of still-then-motion, changed frames only" "$here/check_timeline.py" static.mkv static_good.mp4
fake static_squeezed.mp4 -i static.mkv -vf "trim=start_frame=60,setpts=PTS-STARTPTS,$to709" "${bt709[@]}" "${x264[@]}"
expect fail "time line with the still stretch shortened by 2 s" "$here/check_timeline.py" static.mkv static_squeezed.mp4
fake static_late.mp4 -i static.mkv -vf "setpts=PTS+2/(30*TB),$to709" "${bt709[@]}" "${x264[@]}" -fps_mode vfr
expect fail "time line with the picture 2 frames late" "$here/check_timeline.py" static.mkv static_late.mp4
fake static_first.mp4 -i static.mkv -vf "trim=start_frame=90,setpts=PTS-STARTPTS+3/TB,$to709" "${bt709[@]}" "${x264[@]}" -fps_mode vfr
expect fail "time line without the still picture at the start" "$here/check_timeline.py" static.mkv static_first.mp4

# A constant frame rate: every frame one sixtieth of a second, each showing the input's picture of its time.
cfr=(-r 60 -video_track_timescale 90000)
fake static_cfr.mp4 -i static.mkv -vf "$to709" "${bt709[@]}" "${x264[@]}" "${cfr[@]}"
expect pass "constant rate of still-then-motion at 60 fps" "$here/check_constant_rate.py" static.mkv static_cfr.mp4 --rate 60
expect fail "constant rate of changed frames only" "$here/check_constant_rate.py" static.mkv static_good.mp4 --rate 60
fake static_cfr_late.mp4 -i static.mkv -vf "setpts=PTS+3/(30*TB),$to709" "${bt709[@]}" "${x264[@]}" "${cfr[@]}"
expect fail "constant rate with the picture 3 frames late" "$here/check_constant_rate.py" static.mkv static_cfr_late.mp4 --rate 60
fake static_cfr_paused.mp4 -i static.mkv -vf "select='not(between(t,1.0,1.999))',setpts=N/FRAME_RATE/TB,$to709" \
    "${bt709[@]}" "${x264[@]}" "${cfr[@]}"
expect pass "constant rate of a replay paused 1.0-2.0 s, told the pause" "$here/check_constant_rate.py" static.mkv static_cfr_paused.mp4 --rate 60 --paused 1.0:2.0
expect fail "constant rate of a replay paused 1.0-2.0 s, not told" "$here/check_constant_rate.py" static.mkv static_cfr_paused.mp4 --rate 60

fake flash_10ms.mp4 -i flash.mkv -af adelay=10:all=1 -vf "$to709" "${bt709[@]}" "${x264[@]}"
expect pass "A/V with the sound 10 ms late" "$here/check_av_sync.py" flash.mkv flash_10ms.mp4
fake flash_80ms.mp4 -i flash.mkv -af adelay=80:all=1 -vf "$to709" "${bt709[@]}" "${x264[@]}"
expect fail "A/V with the sound 80 ms late" "$here/check_av_sync.py" flash.mkv flash_80ms.mp4
fake flash_early.mp4 -i flash.mkv -af "atrim=start=0.06,asetpts=PTS-STARTPTS" -vf "$to709" "${bt709[@]}" "${x264[@]}"
expect fail "A/V with the sound 60 ms early" "$here/check_av_sync.py" flash.mkv flash_early.mp4
fake flash_drift.mp4 -i flash.mkv -af "asetrate=48000*0.97,aresample=48000" -vf "$to709" "${bt709[@]}" "${x264[@]}"
expect fail "A/V with the sound drifting 3 % slow" "$here/check_av_sync.py" flash.mkv flash_drift.mp4
fake flash_lost.mp4 -i flash.mkv -vf "drawbox=color=black:t=fill:enable='between(t,1.4,1.6)',$to709" "${bt709[@]}" "${x264[@]}"
expect fail "A/V with one flash lost from the picture" "$here/check_av_sync.py" flash.mkv flash_lost.mp4
# A recording paused from 0.9 s to 1.9 s of the input: that stretch (with the flash at 1.5 s) is left out.
fake flash_paused.mp4 -i flash.mkv -vf "select='not(between(t,0.9,1.9))',setpts=N/FRAME_RATE/TB,$to709" \
    -af "aselect='not(between(t,0.9,1.9))',asetpts=N/SR/TB" "${bt709[@]}" "${x264[@]}"
expect pass "A/V of a paused replay, told the pause" "$here/check_av_sync.py" flash.mkv flash_paused.mp4 --paused 0.9:1.9
expect fail "A/V of a paused replay, not told" "$here/check_av_sync.py" flash.mkv flash_paused.mp4
expect pass "duration of a paused replay, told the pause" "$here/check_duration.py" flash.mkv flash_paused.mp4 --paused 1.0
expect fail "duration of a paused replay, not told" "$here/check_duration.py" flash.mkv flash_paused.mp4

# Recovered after a crash at 2.5 s: a standard MP4 of about 2 s with a "recovered" manifest.
manifest() { # FILE RESULT: a manifest as the program writes one, with the file's size and hash
    python3 -c 'import hashlib, json, os, sys
data = open(sys.argv[1], "rb").read()
json.dump({"result": sys.argv[2], "file": {"size_bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()}},
          open(sys.argv[1] + ".json", "w"))' "$1" "$2"
}
fake recovered.mp4 -i testsrc.mkv -vf "$to709" "${bt709[@]}" "${x264[@]}"
manifest recovered.mp4 recovered
expect pass "a recovered recording" "$here/check_recovered.py" recovered.mp4 --crash-at 2.5
fake fragmented.mp4 -i testsrc.mkv -vf "$to709" "${bt709[@]}" "${x264[@]}" -movflags frag_keyframe+empty_moov -frag_duration 500000
manifest fragmented.mp4 recovered
expect fail "a recovered recording left fragmented" "$here/check_recovered.py" fragmented.mp4 --crash-at 2.5
head -c $(($(stat -c %s fragmented.mp4) / 2)) fragmented.mp4 >crashed.tmp.mp4
expect pass "a recovered recording and the fragmented file the crash left" \
    "$here/check_recovered.py" recovered.mp4 --crash-at 2.5 --unfinished crashed.tmp.mp4
expect fail "a recovered recording whose crash left a finished file" \
    "$here/check_recovered.py" recovered.mp4 --crash-at 2.5 --unfinished recovered.mp4
head -c 300000 recovered.mp4 >cut_short.mp4
manifest cut_short.mp4 recovered
expect fail "a recovered recording cut inside a box" "$here/check_recovered.py" cut_short.mp4 --crash-at 2.5
fake recovered_short.mp4 -i testsrc.mkv -t 0.5 -vf "$to709" "${bt709[@]}" "${x264[@]}"
manifest recovered_short.mp4 recovered
expect fail "a recovered recording 2 s shorter than the crash" "$here/check_recovered.py" recovered_short.mp4 --crash-at 2.5
cp recovered.mp4 saved.mp4
manifest saved.mp4 saved
expect fail "a recovered recording whose manifest says saved" "$here/check_recovered.py" saved.mp4 --crash-at 2.5
cp recovered.mp4 stale.mp4
manifest stale.mp4 recovered
printf 'x' >>stale.mp4
expect fail "a recovered recording whose manifest gives another size" "$here/check_recovered.py" stale.mp4 --crash-at 2.5

# Separate audio tracks: "Mix", "System audio", "Microphone" made from a sound only the system side
# has (3 kHz at 1 and 2 s) and one only the microphone has (1 kHz at 0.5 and 1.5 s).
system_sound="if(gte(t,1)*lt(mod(t,1),0.05),0.5*sin(2*PI*3000*(t-1)),0)"
mic_sound="if(gte(t,0.5)*lt(mod(t-0.5,1),0.05),0.5*sin(2*PI*1000*(t-0.5)),0)"
# tracks OUT SYSTEM MIC NAME0 NAME1 NAME2: the mix of both sounds, then a track of the expression SYSTEM
# and one of MIC (each the sound as the program captures it, or a fault).
tracks() {
    local mix="$system_sound+$mic_sound" sources=()
    for e in "$mix" "$2" "$3"; do
        sources+=(-f lavfi -i "aevalsrc=exprs='$e':sample_rate=48000:duration=2.5")
    done
    ffmpeg -hide_banner -loglevel error -y "${sources[@]}" -map 0:a -map 1:a -map 2:a -c:a aac -b:a 192k \
        -metadata:s:a:0 "handler_name=$4" -metadata:s:a:1 "handler_name=$5" -metadata:s:a:2 "handler_name=$6" \
        "$1" || exit 2
}
track_sounds=(--sound "3000@1,2=Mix!,System audio!" --sound "1000@0.5,1.5=Mix,Microphone" --tolerance 0.05)
tracks tracks_good.mp4 "$system_sound" "$mic_sound" Mix "System audio" Microphone
expect pass "separate tracks, each with its own sound" "$here/check_tracks.py" tracks_good.mp4 \
    --names "Mix,System audio,Microphone" "${track_sounds[@]}"
tracks tracks_leak.mp4 "$system_sound" "$mic_sound+$system_sound" Mix "System audio" Microphone
expect fail "the system's sound on the microphone track too" "$here/check_tracks.py" tracks_leak.mp4 \
    --names "Mix,System audio,Microphone" "${track_sounds[@]}"
late_system="if(gte(t,1.1)*lt(mod(t-1.1,1),0.05),0.5*sin(2*PI*3000*(t-1.1)),0)"
tracks tracks_late.mp4 "$late_system" "$mic_sound" Mix "System audio" Microphone
expect fail "the system track 100 ms behind the mix" "$here/check_tracks.py" tracks_late.mp4 \
    --names "Mix,System audio,Microphone" "${track_sounds[@]}"
tracks tracks_named.mp4 "$system_sound" "$mic_sound" Mix Microphone "System audio"
expect fail "the tracks named in another order" "$here/check_tracks.py" tracks_named.mp4 \
    --names "Mix,System audio,Microphone" "${track_sounds[@]}"

if [ $wrong -ne 0 ]; then
    echo "self_test: $wrong check(s) gave the wrong verdict"
    exit 1
fi
echo "self_test: every check gave the expected verdict"

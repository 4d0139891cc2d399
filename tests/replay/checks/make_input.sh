#!/usr/bin/env bash
# Writes a known input for a replay, deterministically (same bytes for the same arguments):
#   make_input.sh KIND OUT.mkv [--duration S] [--size WxH] [--rate FPS] [--every S] [--first S] [--lossy]
# KIND:
#   testsrc        the moving test pattern (testsrc2, a different picture every frame) with a 440 Hz tone;
#                  default 4 s, 640x360, 30 fps
#   static-motion  the pattern's first picture held still for 3 s, then the moving pattern, with a tone;
#                  default 5 s (3 s still + 2 s motion)
#   flash-beep     the moving pattern dimmed to 40 % (every frame changes, none is brighter than 40 %);
#                  every --every seconds from --first on, one white frame and a 50 ms 1 kHz beep
#                  starting exactly at that frame's time, silence between; default 4 s, every 1 s
#                  from 0.5 s
#   scale          the moving pattern at 1280x720 with a tone, for a replay that scales it down; 2 s
# The video is lossless H.264 (decoded frames are exactly the generated ones, so a still stretch
# decodes to identical frames; --lossy: near-transparent H.264, for long inputs), the audio 48 kHz
# 16-bit PCM (onsets kept to the sample), in Matroska.
set -euo pipefail

usage() {
    sed -n '2,16p' "$0" >&2
    exit 2
}
[ $# -ge 2 ] || usage
kind=$1
out=$2
shift 2

duration=""
size=640x360
rate=30
every=1
first=0.5
quality=(-qp 0)
while [ $# -gt 0 ]; do
    case $1 in
    --duration) duration=$2 ;;
    --size) size=$2 ;;
    --rate) rate=$2 ;;
    --every) every=$2 ;;
    --first) first=$2 ;;
    --lossy)
        quality=(-crf 12)
        shift
        continue
        ;;
    *) usage ;;
    esac
    shift 2
done

# Same bytes on every run: no encoder or muxer version strings, one encoder thread.
common=(-hide_banner -loglevel error -y)
out_options=(-fflags +bitexact -map_metadata -1)
video_codec=(-c:v libx264 "${quality[@]}" -preset veryfast -threads 1 -pix_fmt yuv420p -flags:v +bitexact)
audio_codec=(-c:a pcm_s16le -ar 48000 -ac 2 -flags:a +bitexact)

case $kind in
testsrc)
    duration=${duration:-4}
    ffmpeg "${common[@]}" \
        -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=$duration" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
        "${video_codec[@]}" "${audio_codec[@]}" "${out_options[@]}" "$out"
    ;;
static-motion)
    duration=${duration:-5}
    # The pattern's frame 0 is repeated for the first 3 s (3 * rate frames), then frames 1, 2, ...
    # follow: the first changed picture is shown at exactly 3.000 s.
    still_frames=$((3 * rate))
    ffmpeg "${common[@]}" \
        -f lavfi -i "testsrc2=size=$size:rate=$rate,loop=loop=$((still_frames - 1)):size=1:start=0,setpts=N/($rate*TB),trim=duration=$duration" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
        "${video_codec[@]}" "${audio_codec[@]}" "${out_options[@]}" "$out"
    ;;
flash-beep)
    duration=${duration:-4}
    # Frame n is white when n = (first + k * every) * rate; --first and --every must be whole frames.
    first_frame=$(awk -v f="$first" -v r="$rate" 'BEGIN { printf "%d", f * r + 0.5 }')
    every_frames=$(awk -v e="$every" -v r="$rate" 'BEGIN { printf "%d", e * r + 0.5 }')
    # The beep starts at the flash's time to the sample: sine phase 0 at t = first + k * every.
    beep="if(gte(t,$first)*lt(mod(t-$first,$every),0.05),0.5*sin(2*PI*1000*(t-$first)),0)"
    ffmpeg "${common[@]}" \
        -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=$duration,colorchannelmixer=rr=0.4:gg=0.4:bb=0.4,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='gte(n,$first_frame)*eq(mod(n-$first_frame,$every_frames),0)'" \
        -f lavfi -i "aevalsrc=exprs='$beep':sample_rate=48000:duration=$duration" \
        "${video_codec[@]}" "${audio_codec[@]}" "${out_options[@]}" "$out"
    ;;
scale)
    duration=${duration:-2}
    [ "$size" != 640x360 ] || size=1280x720
    ffmpeg "${common[@]}" \
        -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=$duration" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
        "${video_codec[@]}" "${audio_codec[@]}" "${out_options[@]}" "$out"
    ;;
*)
    usage
    ;;
esac

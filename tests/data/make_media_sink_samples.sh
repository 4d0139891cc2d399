#!/usr/bin/env bash
# Makes the compressed streams the media-sink tests hand to the sink as an encoder's output would be:
#   sink_video.h264  H.264 Annex B, 64x48, 30 frames at 30/s, a key frame every 10, no B-frames (so
#                    decoding order is presentation order), parameter sets only before the first frame
#   sink_audio.aac   AAC-LC in ADTS frames, 48 kHz stereo, 1 s (47 frames of 1024 samples)
#   sink_audio.flac  FLAC, 48 kHz stereo 16-bit, 1 s, blocks of 4096 samples ("fLaC", the metadata
#                    blocks, then the frames)
# Run it from anywhere; it rewrites the files next to itself. Needs ffmpeg (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")"
quiet=(-hide_banner -loglevel error -y)
out=(-map_metadata -1 -fflags +bitexact)
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc=size=64x48:rate=30" "${out[@]}" -frames:v 30 -c:v libx264 \
  -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -b:v 60k -flags:v +bitexact -f h264 sink_video.h264
ffmpeg "${quiet[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=48000" "${out[@]}" -t 1 -ac 2 -c:a aac \
  -b:a 64k -flags:a +bitexact -f adts sink_audio.aac
ffmpeg "${quiet[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=48000" "${out[@]}" -t 1 -ac 2 -c:a flac \
  -frame_size 4096 -f flac sink_audio.flac
ls -l sink_video.h264 sink_audio.aac sink_audio.flac

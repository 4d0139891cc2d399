#!/usr/bin/env bash
# Makes the small MP4 files that the recovery tests cut short and the box-walk fuzzer starts from:
#   fragmented.mp4  H.264 and AAC in fragments (an empty movie header first, a fragment per keyframe),
#                   the layout a crash-safe recording has on disk
#   plain.mp4       the same streams as an ordinary MP4 (its movie header comes last)
# Run it from anywhere; it rewrites both files next to itself. Needs ffmpeg (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")"
common=(-hide_banner -loglevel error -y
  -f lavfi -i "testsrc=size=64x48:rate=10" -f lavfi -i "sine=frequency=1000:sample_rate=8000"
  -t 3 -map 0:v -map 1:a -c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -b:v 40k
  -c:a aac -b:a 12k -ac 1 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact)
ffmpeg "${common[@]}" -movflags frag_keyframe+empty_moov fragmented.mp4
ffmpeg "${common[@]}" plain.mp4
ls -l fragmented.mp4 plain.mp4

#!/usr/bin/env bash
# Runs the program's own GPU scaling and colour-conversion shaders on the Vulkan software device:
#   scripts/gpu-convert.sh INPUT.ppm OUTPUT.yuv --width W --height H --format nv12|p010
#                          [--bt601] [--gamma-correct] [--improved]
# INPUT is a binary PPM (P6, maxval 255, even size), taken as the captured picture; W x H is the even
# output size, never larger than the input (equal sizes: no scaling). The default matrix is BT.709.
# OUTPUT is raw NV12 (luma bytes, then interleaved Cb,Cr at half size) or P010 (the same layout in 16-bit
# little-endian words). Builds the tool in build/host first if needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: scripts/gpu-convert.sh INPUT.ppm OUTPUT.yuv --width W --height H --format nv12|p010 [--bt601] [--gamma-correct] [--improved]" >&2
  exit 2
fi
bash "$root/scripts/setup.sh"
(
  cd "$root"
  [ -f build/host/build.ninja ] || cmake --preset host >/dev/null
  cmake --build build/host --target gpu_convert >/dev/null
)
# The host tree is built with AddressSanitizer; the tool itself leaks nothing, the Vulkan driver may.
ASAN_OPTIONS=detect_leaks=0 exec "$root/build/host/bin/gpu_convert" "$@"

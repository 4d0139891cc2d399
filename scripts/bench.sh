#!/usr/bin/env bash
# Every benchmark of the project, one line per figure: name, value, unit, and the ratio to its
# reference where one is named. A measurement for people, never part of the tests.
#   scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Hashing a recording for its manifest (CNG SHA-256 under Wine, reading the next block while hashing
# the current one) against sha256sum on the same 256 MiB file.
hash_output=$(scripts/hash-benchmark.sh 256)
native=$(echo "$hash_output" | awk '/^sha256sum:/ {print $2}')
cng=$(echo "$hash_output" | awk '/^hash_file_sha256:/ {print $2}')
printf 'sha256sum %.1f MiB/s\n' "$native"
printf 'manifest_sha256_under_wine %.1f MiB/s ratio_to_sha256sum=%.2f\n' "$cng" "$(echo "$cng / $native" | bc -l)"

export CCACHE_BASEDIR="$PWD"
cmake --preset host >/dev/null
cmake --build --preset host --target frame_path_benchmark mix_benchmark finish_benchmark >/dev/null
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release --target encoder_queue_benchmark >/dev/null

# name value unit goal: prints "name value unit (ratio to goal)".
line() { awk -v n="$1" -v v="$2" -v u="$3" -v g="$4" 'BEGIN { printf "%s %s %s (%.3f of the %s %s goal)\n", n, v, u, v / g, g, u }'; }

value=$(build/host/bin/frame_path_benchmark | awk '{print $2}')
line frame_path.bookkeeping_median "$value" ns 1000

# Finishing a ten-hour recording (1.08 million video and 1.69 million audio samples) at the stop, and
# recovering the same file left fragmented by a crash: time and the process's peak memory.
bench_dir=$(mktemp -d)
build/host/bin/finish_benchmark finish "$bench_dir"
build/host/bin/finish_benchmark recover "$bench_dir"
rmdir "$bench_dir"

# mix_samples natively (release flags) against memcpy of the same bytes (goal: ratio >= 0.5).
# "path" names the loops used (avx2 where the processor has it); the _sse2 lines are the baseline loops.
build/host/bin/mix_benchmark | awk '{ printf "%s_native %s %s ratio_to_memcpy=%s path=%s\n", $1, $2, $3, $5, $7 }'

env_dir=build/windows-release/bench-wine-env
value=$(scripts/wine-env.sh --dir "$env_dir" run build/windows-release/bin/encoder_queue_benchmark.exe | tr -d '\r' | awk '/encoder.post_take/ {print $2}')
scripts/wine-env.sh --dir "$env_dir" stop >/dev/null
line encoder.post_take_median "$value" ns 200

# Audio under Wine: mix_samples against memcpy of the same bytes (goal: ratio >= 0.5), one ring write +
# read of a 10 ms packet (goal: under 1 us).
build=build/windows-release
cmake --build --preset windows-release --target audio_benchmark >/dev/null
env_dir="$build/bench-wine-env"
trap 'scripts/wine-env.sh --dir "$env_dir" stop >/dev/null 2>&1 || true' EXIT
scripts/wine-env.sh --dir "$env_dir" run "$build/bin/audio_benchmark.exe" | tr -d '\r' |
  awk '{ if (NF == 7) printf "%s_under_wine %s %s ratio_to_memcpy=%s path=%s\n", $1, $2, $3, $5, $7; else print }'

# The replay's CPU conversion of a 640x360 frame under Wine (goal: well within a frame at 30 fps,
# 33 ms), and its ratio to the shaders' CPU reference computing the same bytes.
cmake --build --preset windows-release --target replay_convert_benchmark >/dev/null
output=$(scripts/wine-env.sh --dir "$env_dir" run "$build/bin/replay_convert_benchmark.exe" | tr -d '\r')
fast=$(echo "$output" | awk '/^replay.convert_640x360/ {print $2}')
reference=$(echo "$output" | awk '/^replay.reference_convert_640x360/ {print $2}')
line replay.convert_640x360_under_wine "$fast" ms 33
printf 'replay.reference_convert_640x360_under_wine %s ms ratio_to_replay_convert=%.1f\n' "$reference" \
  "$(echo "$reference / $fast" | bc -l)"
improved=$(echo "$output" | awk '/^replay.improved_convert_640x360/ {print $2}')
line replay.improved_convert_640x360_under_wine "$improved" ms 33
# The same for a 1280x720 frame scaled to 640x360 (VideoMaxWidth=640) and converted.
fast=$(echo "$output" | awk '/^replay.scale_convert_1280x720_to_640x360/ {print $2}')
reference=$(echo "$output" | awk '/^replay.reference_scale_convert_1280x720_to_640x360/ {print $2}')
line replay.scale_convert_1280x720_to_640x360_under_wine "$fast" ms 33
printf 'replay.reference_scale_convert_1280x720_to_640x360_under_wine %s ms ratio_to_replay_scale_convert=%.1f\n' \
  "$reference" "$(echo "$reference / $fast" | bc -l)"

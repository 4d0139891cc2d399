#!/usr/bin/env bash
# Every benchmark of the project, one line per figure: name, value, unit, and the ratio to its reference
# where one is named. Measurements for people, never part of the tests.
#   scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows-release
[ -f "$build/build.ninja" ] || cmake --preset windows-release >/dev/null
cmake --build --preset windows-release --target audio_benchmark >/dev/null

env_dir="$build/bench-wine-env"
trap 'scripts/wine-env.sh --dir "$env_dir" stop >/dev/null 2>&1 || true' EXIT
# Audio: mix_samples against memcpy of the same bytes (goal: ratio >= 0.5), ring write + read (goal < 1 us).
scripts/wine-env.sh --dir "$env_dir" run "$build/bin/audio_benchmark.exe" | tr -d '\r'

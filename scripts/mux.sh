#!/usr/bin/env bash
# Writes elementary streams into an MP4 file natively through our own writer, as a recording would:
#   scripts/mux.sh OUT.mp4 --video IN [--fps N/D] [--audio IN] [--cut-after BYTES] [--recover]
# Video: .h264 / .hevc (Annex B), .obu (AV1 low overhead) or .ivf (AV1); audio: .aac (ADTS) or .flac.
# --fps (default 30/1) times streams that carry no time stamps. --cut-after BYTES loses power at that
# byte of the file (nothing at or past it, and nothing after it, reaches the disk); --recover then runs
# start-up recovery on the file. Prints one line saying what was written, or names the fault and exits
# non-zero. The tool (tests/container/mux) is built on first use in build/mux with release flags.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/mux"
mkdir -p "$build"
(
  flock 9
  if [ ! -f "$build/build.ninja" ]; then
    log=$(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLITH_SANITIZE=OFF 2>&1) ||
      { echo "$log" >&2; exit 1; }
  fi
  log=$(cmake --build "$build" -j2 --target vorlith_mux 2>&1) || { echo "$log" >&2; exit 1; }
) 9>"$build/.lock"
exec "$build/bin/vorlith_mux" "$@"

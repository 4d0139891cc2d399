#!/usr/bin/env bash
# Hashing speed: hash_file_sha256 (CNG, under Wine) next to sha256sum on the same 256 MiB file, best of
# three runs each, and their ratio. A measurement for people, never part of the tests.
#   scripts/hash-benchmark.sh [size in MiB, default 256]
set -euo pipefail
cd "$(dirname "$0")/.."
mib="${1:-256}"
build=build/windows-release
cmake --build --preset windows-release --target hash_benchmark >/dev/null

work="$build/hash-benchmark"
mkdir -p "$work"
sample="$work/sample-${mib}MiB.bin"
[ -f "$sample" ] || head -c $((mib * 1048576)) /dev/urandom >"$sample"
cat "$sample" >/dev/null # both tools start from a warm page cache

best_native=""
for _ in 1 2 3; do
  start=$(date +%s.%N)
  native_hash=$(sha256sum "$sample" | cut -d' ' -f1)
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [ -z "$best_native" ] || [ "$(echo "$t < $best_native" | bc -l)" = 1 ]; then best_native=$t; fi
done
native_rate=$(echo "$mib / $best_native" | bc -l)

env_dir="$work/wine-env"
windows_path="Z:$(realpath "$sample" | tr / '\\')"
output=$(scripts/wine-env.sh --dir "$env_dir" run "$build/bin/hash_benchmark.exe" "$windows_path" 3)
scripts/wine-env.sh --dir "$env_dir" stop >/dev/null
echo "$output"
cng_hash=$(echo "$output" | awk '/^sha256/ {print $2}' | tr -d '\r')
cng_rate=$(echo "$output" | awk '/^best/ {print $2}' | tr -d '\r')

printf 'sha256sum:        %8.1f MiB/s  %s\n' "$native_rate" "$native_hash"
printf 'hash_file_sha256: %8.1f MiB/s  %s\n' "$cng_rate" "$cng_hash"
printf 'ratio (hash_file_sha256 / sha256sum): %.2f\n' "$(echo "$cng_rate / $native_rate" | bc -l)"
[ "$native_hash" = "$cng_hash" ] || { echo "the digests differ" >&2; exit 1; }

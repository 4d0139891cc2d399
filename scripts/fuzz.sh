#!/usr/bin/env bash
# Builds the native fuzz targets with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer and
# runs each for a bounded time. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] (default 60).
# Crashes are written to build/fuzz/<target>/ and make the script fail.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="$root/build/fuzz"
mkdir -p "$out"

# name | fuzz source | product sources it needs
targets=(
  "update_parse|tests/fuzz/update_parse_fuzz.cpp|src/ui/dialogs/update_parse.cpp"
)

status=0
for entry in "${targets[@]}"; do
  IFS='|' read -r name main sources <<<"$entry"
  files=("$root/$main")
  for s in $sources; do files+=("$root/$s"); done
  echo "fuzz: building $name"
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "${files[@]}" -o "$out/$name"
  mkdir -p "$out/$name.corpus" "$out/$name.artifacts"
  [ -d "$root/tests/fuzz/corpus/$name" ] && cp -n "$root/tests/fuzz/corpus/$name"/* "$out/$name.corpus/" 2>/dev/null || true
  echo "fuzz: running $name for $seconds s"
  if ! "$out/$name" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
      -artifact_prefix="$out/$name.artifacts/" "$out/$name.corpus" 2>"$out/$name.log"; then
    echo "fuzz: $name FAILED, see $out/$name.log and $out/$name.artifacts/"
    status=1
  else
    tail -n 2 "$out/$name.log"
  fi
done
exit $status

#!/usr/bin/env bash
# Builds the native libFuzzer targets with clang (address and undefined-behaviour sanitizers) into
# build/fuzz and runs each for a bounded time. Exits non-zero when a target finds a crash; the
# crashing input is left in build/fuzz/<target>-crashes/ and belongs in tests/fuzz/regressions/<target>/
# (every file there is replayed on each run).
#
# Adding a target: put tests/fuzz/<name>_fuzz.cpp next to the others and add one line to `targets`:
#   "<name>|<core sources it needs, relative to src/>|<seed folder or file glob, relative to the root>"
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(
  "mp4_boxes|output/mp4_boxes.cpp|tests/data/*.mp4"
  "update_parse|ui/dialogs/update_parse.cpp base/utf8.cpp base/https_address.cpp|tests/fuzz/corpus/update_parse/*"
  "report_redaction|diagnostics/report_redaction.cpp diagnostics/report_rules.cpp base/utf8.cpp base/long_path.cpp core/text_format.cpp|tests/fuzz/corpus/report_redaction/*"
  "codec_config|container/annexb.cpp container/audio_config.cpp container/av1_obu.cpp container/colour.cpp container/h264_hevc_config.cpp container/parameter_sets.cpp|tests/fuzz/corpus/codec_config/*"
  "mp4_recover|container/movie_index.cpp container/mp4_finish.cpp container/mp4_recover.cpp|tests/fuzz/corpus/mp4_recover/*"
  "mp4_samples|output/mp4_boxes.cpp|tests/data/*.mp4"
  "pending_marker|output/pending_manifest.cpp output/manifest.cpp output/json_writer.cpp base/utf8.cpp base/mul_div.cpp base/video_names.cpp base/windows_names.cpp core/audio_tracks.cpp core/text_format.cpp|tests/fuzz/corpus/pending_marker/*"
  "recovery_list|output/recovery_rules.cpp core/text_format.cpp base/long_path.cpp base/utf8.cpp|tests/fuzz/corpus/recovery_list/*"
  "command_line|core/command_line_parse.cpp core/text_format.cpp base/long_path.cpp base/windows_names.cpp|tests/fuzz/corpus/command_line/*"
  "long_path|base/long_path.cpp|tests/fuzz/corpus/long_path/*"
  "json_writer|output/json_writer.cpp base/utf8.cpp|tests/fuzz/corpus/json_writer/*"
)
seconds_per_target="${FUZZ_SECONDS:-$((30 / ${#targets[@]}))}"

# Targets run with the stack a Windows thread gets by default (1 MiB), so a recursion that only Linux's
# larger stack survives is found here too.
run_target() { (ulimit -s 1024 && exec "$@"); }

out=build/fuzz
mkdir -p "$out"
status=0
for entry in "${targets[@]}"; do
  IFS='|' read -r name sources seeds <<<"$entry"
  echo "== fuzz $name (${seconds_per_target}s)"
  srcs=()
  for s in $sources; do srcs+=("src/$s"); done
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -DVORLITH_APP_VERSION='"fuzz"' -Isrc "tests/fuzz/${name}_fuzz.cpp" "${srcs[@]}" -o "$out/${name}_fuzz"

  corpus="$out/${name}-corpus"
  crashes="$out/${name}-crashes"
  regressions="tests/fuzz/regressions/$name"
  mkdir -p "$corpus" "$crashes" "$regressions"
  # shellcheck disable=SC2086
  for seed in $seeds; do [ -f "$seed" ] && cp "$seed" "$corpus/"; done

  # Known crashing inputs first: each must now pass.
  if compgen -G "$regressions/*" >/dev/null; then
    run_target "$out/${name}_fuzz" -runs=1 "$regressions"/* >"$out/${name}-regressions.log" 2>&1 ||
      { echo "fuzz $name: a regression input fails (see $out/${name}-regressions.log)"; status=1; continue; }
  fi
  if ! run_target "$out/${name}_fuzz" -max_total_time="$seconds_per_target" -max_len=65536 -timeout=10 \
      -artifact_prefix="$crashes/" "$corpus" >"$out/${name}.log" 2>&1; then
    echo "fuzz $name: crash found (input in $crashes/, log $out/${name}.log)"
    status=1
  else
    grep -E '^Done|#[0-9]+.*DONE' "$out/${name}.log" | tail -1 || true
  fi
done
exit $status

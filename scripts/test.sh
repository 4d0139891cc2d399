#!/usr/bin/env bash
# Runs every check: installs what is missing, builds the native core (with ASan and UBSan) and the
# Windows build, runs the native tests, the Windows tests under Wine and the format check.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs="$(nproc)"
status=0

echo "== format check"
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "format check failed (run clang-format -i on the files above)"
  status=1
fi

echo "== native build and tests (host preset)"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
(cd build/host && ctest -j "$jobs" --output-on-failure) || status=1

echo "== Windows build (windows-release preset)"
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$jobs"
mkdir -p dist
cp build/windows-release/bin/vorlith.exe dist/vorlith.exe

echo "== Windows tests under Wine"
(cd build/windows-release && ctest -j "$jobs" --output-on-failure) || status=1

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (bounded)"
  bash scripts/fuzz.sh || status=1
fi

if [ $status -ne 0 ]; then
  echo "test.sh: FAILED"
else
  echo "test.sh: all checks passed"
fi
exit $status

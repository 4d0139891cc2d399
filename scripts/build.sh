#!/usr/bin/env bash
# Builds the program: installs what is missing, cross-compiles windows-release, copies the exe to dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release --target vorlith
mkdir -p dist
cp build/windows-release/bin/vorlith.exe dist/vorlith.exe
echo "built dist/vorlith.exe"

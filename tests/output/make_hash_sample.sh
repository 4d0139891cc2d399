#!/usr/bin/env bash
# Writes <folder>/sample.bin (random, a little over 5 MiB, so the last 1 MiB read is partial) and
# <folder>/sample.sha256 with its digest from sha256sum, for the FileHash suite under Wine.
set -euo pipefail
folder="$1"
mkdir -p "$folder"
head -c $((5 * 1048576 + 12345)) /dev/urandom >"$folder/sample.bin"
sha256sum "$folder/sample.bin" | cut -d' ' -f1 >"$folder/sample.sha256"

#!/usr/bin/env bash
# Builds the key decoder's libFuzzer target with clang and runs it (60 s by default).
set -euo pipefail
cd "$(dirname "$0")/.."
TONALUX_FUZZ=1 bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
mkdir -p build-fuzz/corpus
exec ./build-fuzz/key_decoder_fuzz -max_total_time="${1:-60}" -max_len=256 build-fuzz/corpus

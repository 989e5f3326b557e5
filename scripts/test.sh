#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a packager's Release build with g++ and with
# clang++. The benchmarks are scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --workflow --preset default
cmake --workflow --preset sanitize
cmake --workflow --preset release-gcc
cmake --workflow --preset release-clang
